#include <benchmark/benchmark.h>

#include "extensions/NetRequestRules.h"

using namespace korvalin;

namespace {

// A content blocker's list: mostly domain blocks, some allows of higher priority
// and resource-typed rules, as filter lists translate.
nlohmann::json blockerRules(int count) {
    nlohmann::json rules = nlohmann::json::array();
    for (int id = 1; id <= count; ++id) {
        nlohmann::json rule = {{"id", id}, {"priority", 1}, {"action", {{"type", "block"}}}};
        nlohmann::json condition = {{"urlFilter", "||ads" + std::to_string(id) + ".example^"}};
        if (id % 10 == 0) condition["resourceTypes"] = {"script", "image"};
        if (id % 50 == 0) {
            rule["priority"] = 2;
            rule["action"]["type"] = "allow";
            condition["initiatorDomains"] = {"site" + std::to_string(id) + ".example"};
        }
        rule["condition"] = condition;
        rules.push_back(rule);
    }
    return rules;
}

}  // namespace

// Translating the documented guaranteed number of static rules, as an install does off the main thread.
static void BM_NetRequestTranslate(benchmark::State& state) {
    auto rules = blockerRules(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        auto translation = NetRequestRules::translate(rules, "webkit-extension://bench/");
        benchmark::DoNotOptimize(translation.filters.size());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_NetRequestTranslate)->Arg(1000)->Arg(static_cast<int>(NetRequestRules::guaranteedStaticRules))->Unit(benchmark::kMillisecond);
