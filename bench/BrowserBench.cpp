// How the cost of one store operation grows with the size of the state.
// States of 100, 1,000 and 10,000 tabs in 10 Spaces (with splits and
// favorites) are written to a database file; each operation is measured as a
// whole call, including its write, and its in-memory part (the copy, edit and
// comparison of the state that the change funnel makes) is measured apart.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <string>

#include "model/BrowserState.h"
#include "storage/AppDatabase.h"
#include "store/Browser.h"

using namespace korvalin;

namespace {

URL address(int n) { return *URL::parse("https://site" + std::to_string(n % 97) + ".example.com/page/" + std::to_string(n)); }

Tab makeTab(int n) {
    Tab tab{UUID::random(), address(n)};
    tab.pageTitle = "Page number " + std::to_string(n);
    return tab;
}

// `activeTabs` tabs in each of the first two Spaces (0: the whole state shared
// evenly), the rest of `tabCount` spread over the other eight.
BrowserState makeState(int tabCount, const UUID& profileID, int activeTabs = 0) {
    BrowserState state;
    const int spaceCount = 10;
    int n = 0;
    for (int s = 0; s < spaceCount; ++s) {
        Space space;
        space.id = UUID::random();
        space.name = "Space " + std::to_string(s);
        space.profileID = profileID;
        int perSpace = activeTabs == 0 ? (tabCount - 10) / spaceCount  // the favorites make up the rest
                       : s < 2         ? activeTabs
                                       : (tabCount - 10 - 2 * activeTabs) / (spaceCount - 2);
        for (int i = 0; i < perSpace;) {
            if (i % 20 == 0 && i + 2 <= perSpace) {
                std::vector<Tab> tabs{makeTab(n++), makeTab(n++)};
                space.unpinnedItems.push_back(SidebarItem::split(Split::make(tabs, tabs[0].id)));
                i += 2;
            } else if (i < 5) {
                Tab tab = makeTab(n++);
                tab.homeURL = tab.url;
                space.pinnedItems.push_back(SidebarItem::tab(tab));
                ++i;
            } else {
                space.unpinnedItems.push_back(SidebarItem::tab(makeTab(n++)));
                ++i;
            }
        }
        if (!space.unpinnedItems.empty()) space.visibleItemID = space.unpinnedItems.back().id();
        state.spaces.push_back(space);
    }
    for (int f = 0; f < 10; ++f) {
        Tab tab = makeTab(n++);
        tab.homeURL = tab.url;
        state.favorites[profileID].push_back(tab);
    }
    state.activeSpaceID = state.spaces.front().id;
    return state;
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
    for (auto _ : state) {
        fixture.browser->showTab(flip ? a : b);
        flip = !flip;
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
    for (auto _ : state) {
        fixture.browser->switchSpace(by);
        by = -by;
    }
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
