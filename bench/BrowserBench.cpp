// How the cost of one store operation grows with the size of the state.
// States of 100, 1,000 and 10,000 tabs in 10 Spaces (with splits and
// favorites) are written to a database file; each operation is measured as a
// whole call, including its write, and its in-memory part (the copy, edit and
// comparison of the state that the change funnel makes) is measured apart.
// showTab and switchSpace also report their mean against the cost of one
// small write transaction on the same disk (x_floor).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "BenchState.h"
#include "model/BrowserState.h"
#include "storage/AppDatabase.h"
#include "storage/Database.h"
#include "store/Browser.h"

using namespace korvalin;
using namespace korvalin::bench;

namespace {

// The floor of one store operation: the median of one small write
// transaction (BEGIN IMMEDIATE; UPDATE one row; COMMIT) on a table of 1,000
// rows, in a file beside the benchmark's, in seconds.
double transactionFloor(const std::filesystem::path& folder) {
    auto file = folder / "floor.sqlite";
    std::vector<double> times;
    {
        Database database = Database::open(file.string());
        database.withConnection([](Connection& db) {
            db.execute("PRAGMA journal_mode = DELETE");
            db.execute("PRAGMA synchronous = FULL");
            db.execute("CREATE TABLE tab (id INTEGER PRIMARY KEY, url TEXT, idleSince REAL)");
        });
        database.write([](Connection& db) {
            for (int i = 0; i < 1000; ++i) db.execute("INSERT INTO tab VALUES (?, ?, NULL)", i, address(i).absoluteString());
        });
        for (int round = 0; round < 100; ++round) {
            auto start = std::chrono::steady_clock::now();
            database.write([&](Connection& db) { db.execute("UPDATE tab SET idleSince = ? WHERE id = ?", round, round); });
            times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        }
    }
    std::filesystem::remove(file);
    std::nth_element(times.begin(), times.begin() + times.size() / 2, times.end());
    return times[times.size() / 2];
}

// Times each iteration of `operation` and reports the mean against the
// transaction floor (x_floor) besides the floor itself (floor_us).
template <class Operation>
void measureAgainstFloor(benchmark::State& state, const std::filesystem::path& folder, Operation operation) {
    double floor = transactionFloor(folder);
    double total = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        operation();
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    if (state.iterations() == 0) return;
    state.counters["floor_us"] = floor * 1e6;
    state.counters["x_floor"] = total / static_cast<double>(state.iterations()) / floor;
}

struct Fixture {
    std::filesystem::path folder;
    std::unique_ptr<Browser> browser;

    explicit Fixture(const benchmark::State& state) {
        folder = std::filesystem::temp_directory_path() / ("korvalin-bench-" + UUID::random().string());
        auto file = folder / "app.sqlite";
        AppDatabase database = AppDatabase::open(file);
        Profile profile{UUID::random(), "Default", true};
        database.save(profile);
        database.save(makeState(static_cast<int>(state.range(0)), profile.id, static_cast<int>(state.range(1))),
                      std::nullopt);
        browser = Browser::open(file, systemClock(), Logger(Logger::Sink{}));
    }
    ~Fixture() {
        browser.reset();
        std::filesystem::remove_all(folder);
    }
};

void BM_ShowTab(benchmark::State& state) {
    Fixture fixture(state);
    const Space& space = fixture.browser->activeSpace();
    UUID a = space.unpinnedItems[3].id(), b = space.unpinnedItems[4].id();
    bool flip = false;
    measureAgainstFloor(state, fixture.folder, [&] {
        fixture.browser->showTab(flip ? a : b);
        flip = !flip;
    });
}

void BM_OpenAndCloseTab(benchmark::State& state) {
    Fixture fixture(state);
    URL url = address(1);
    for (auto _ : state) {
        UUID id = fixture.browser->openTab(url);
        fixture.browser->closeTab(id);
    }
}

void BM_SwitchSpace(benchmark::State& state) {
    Fixture fixture(state);
    int by = 1;
    measureAgainstFloor(state, fixture.folder, [&] {
        fixture.browser->switchSpace(by);
        by = -by;
    });
}

// The in-memory part of a change: copying the state, editing one Space and
// comparing the copy with the original, as the funnel does before it writes.
void BM_FunnelCopyEditCompare(benchmark::State& state) {
    BrowserState browserState = makeState(static_cast<int>(state.range(0)), UUID::random());
    for (auto _ : state) {
        BrowserState edited = browserState;
        edited.spaces.front().unpinnedItems.insert(edited.spaces.front().unpinnedItems.begin(),
                                                   SidebarItem::tab(makeTab(1)));
        benchmark::DoNotOptimize(edited == browserState);
    }
}

}  // namespace

// Arguments: the number of tabs, and the size of the Spaces the operation
// changes (0: a tenth of the tabs, like every other Space).
static void sizes(benchmark::internal::Benchmark* b) {
    for (int total : {100, 1000, 10000}) b->Args({total, 0});
    for (int total : {100, 1000, 10000}) b->Args({total, 20});
    b->Unit(benchmark::kMicrosecond);
}
BENCHMARK(BM_ShowTab)->Apply(sizes);
BENCHMARK(BM_OpenAndCloseTab)->Apply(sizes);
BENCHMARK(BM_SwitchSpace)->Apply(sizes);
BENCHMARK(BM_FunnelCopyEditCompare)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
