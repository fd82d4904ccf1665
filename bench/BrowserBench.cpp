// How the cost of one store operation grows with the size of the state.
// States of 100, 1,000 and 10,000 tabs in 10 Spaces (with splits and
// favorites) are written to a database file; each operation is measured as a
// whole call, including its write, and its in-memory part (the copy, edit and
// comparison of the state that the change funnel makes) is measured apart.
// showTab and switchSpace also report their mean against the cost of one
// small write transaction on the same disk (x_floor). BM_ShowTabRace races
// showTab at 100 and at 10,000 tabs and the transaction in one loop, in turn,
// and prints the medians with their ratios: the disk's noise falls on all three.

#include <benchmark/benchmark.h>

#include <time.h>

#include <algorithm>
#include <array>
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

// A table of 1,000 rows in a file of its own, in rollback-journal mode with
// full syncs, on which one small write transaction (BEGIN IMMEDIATE; UPDATE
// one row; COMMIT) is the floor of one store operation.
struct FloorTable {
    Database database;

    explicit FloorTable(const std::filesystem::path& file) : database(Database::open(file.string())) {
        database.withConnection([](Connection& db) {
            db.execute("PRAGMA journal_mode = DELETE");
            db.execute("PRAGMA synchronous = FULL");
            db.execute("CREATE TABLE tab (id INTEGER PRIMARY KEY, url TEXT, idleSince REAL)");
        });
        database.write([](Connection& db) {
            for (int i = 0; i < 1000; ++i) db.execute("INSERT INTO tab VALUES (?, ?, NULL)", i, address(i).absoluteString());
        });
    }
    void transaction(int round) const {
        database.write([&](Connection& db) { db.execute("UPDATE tab SET idleSince = ? WHERE id = ?", round, round % 1000); });
    }
};

// The median of the floor transaction, in a file beside the benchmark's, in seconds.
double transactionFloor(const std::filesystem::path& folder) {
    auto file = folder / "floor.sqlite";
    std::vector<double> times;
    {
        FloorTable table(file);
        for (int round = 0; round < 100; ++round) {
            auto start = std::chrono::steady_clock::now();
            table.transaction(round);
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

    explicit Fixture(const benchmark::State& state)
        : Fixture(static_cast<int>(state.range(0)), static_cast<int>(state.range(1))) {}
    Fixture(int tabCount, int activeTabs) {
        folder = std::filesystem::temp_directory_path() / ("korvalin-bench-" + UUID::random().string());
        auto file = folder / "app.sqlite";
        AppDatabase database = AppDatabase::open(file);
        Profile profile{UUID::random(), "Default", true};
        database.save(profile);
        database.save(makeState(tabCount, profile.id, activeTabs), std::nullopt);
        browser = Browser::open(file, systemClock(), Logger(Logger::Sink{}));
    }
    ~Fixture() {
        browser.reset();
        std::filesystem::remove_all(folder);
    }
};

// Flips the visible item of the active Space between two of its tabs.
struct ShowTabFlip {
    Browser& browser;
    UUID a, b;
    bool flip = false;

    explicit ShowTabFlip(Browser& browser)
        : browser(browser),
          a(browser.activeSpace().unpinnedItems[3].id()),
          b(browser.activeSpace().unpinnedItems[4].id()) {}
    void operator()() {
        browser.showTab(flip ? a : b);
        flip = !flip;
    }
};

void BM_ShowTab(benchmark::State& state) {
    Fixture fixture(state);
    measureAgainstFloor(state, fixture.folder, ShowTabFlip(*fixture.browser));
}

// The wall and thread-CPU times of one call, in microseconds.
struct Took {
    double wall, cpu;
};

double threadCPUSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

template <class Operation>
Took timed(Operation&& operation) {
    double cpu = threadCPUSeconds();
    auto start = std::chrono::steady_clock::now();
    operation();
    return {std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() * 1e6,
            (threadCPUSeconds() - cpu) * 1e6};
}

double median(std::vector<double> values) {
    std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
    return values[values.size() / 2];
}

// showTab at 100 tabs, showTab at 10,000 tabs (range(0): the size of the
// active Space, 0 for a tenth of the tabs) and one small write transaction,
// raced in turn in each iteration. Medians in microseconds (wall and thread
// CPU) and the ratios the goals are set in: x100 (10k against 100) and
// x_floor (10k against the transaction).
void BM_ShowTabRace(benchmark::State& state) {
    int activeTabs = static_cast<int>(state.range(0));
    Fixture small(100, activeTabs), large(10000, activeTabs);
    ShowTabFlip showSmall(*small.browser), showLarge(*large.browser);
    FloorTable floor(large.folder / "floor.sqlite");
    int round = 0;
    auto transaction = [&] { floor.transaction(round); };
    std::array<std::vector<Took>, 3> took;  // floor, 100, 10k
    for (auto _ : state) {
        // Each contender goes first, second and last in turn.
        for (int turn = 0; turn < 3; ++turn) {
            int which = (turn + round) % 3;
            if (which == 0) took[0].push_back(timed(transaction));
            if (which == 1) took[1].push_back(timed(showSmall));
            if (which == 2) took[2].push_back(timed(showLarge));
        }
        ++round;
    }
    if (took[0].empty()) return;
    auto medianOf = [&](int which, double Took::*part) {
        std::vector<double> values;
        for (const Took& t : took[which]) values.push_back(t.*part);
        return median(std::move(values));
    };
    for (auto [part, prefix] : {std::pair{&Took::wall, ""}, std::pair{&Took::cpu, "cpu_"}}) {
        double floorTime = medianOf(0, part), at100 = medianOf(1, part), at10k = medianOf(2, part);
        state.counters[std::string(prefix) + "floor_us"] = floorTime;
        state.counters[std::string(prefix) + "100_us"] = at100;
        state.counters[std::string(prefix) + "10k_us"] = at10k;
        state.counters[std::string(prefix) + "x100"] = at10k / at100;
        state.counters[std::string(prefix) + "x_floor"] = at10k / floorTime;
    }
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
BENCHMARK(BM_ShowTabRace)->Arg(0)->Arg(20)->Iterations(300)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OpenAndCloseTab)->Apply(sizes);
BENCHMARK(BM_SwitchSpace)->Apply(sizes);
BENCHMARK(BM_FunnelCopyEditCompare)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
