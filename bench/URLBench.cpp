/*
 * Times parsing one fixed web address and reading its host, as a single combined cost.
 */
#include <benchmark/benchmark.h>

#include "base/URL.h"

using namespace korvalin;

static void BM_URLParseAndHost(benchmark::State& state) {
    for (auto _ : state) {
        auto url = URL::parse("https://www.example.com/path/to/page?query=1#fragment");
        benchmark::DoNotOptimize(url->host());
    }
}
BENCHMARK(BM_URLParseAndHost);
