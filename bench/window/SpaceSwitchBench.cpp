// How long switching Space takes to show: from the switch to the first frame
// the window draws with the new Space's rows in its sidebar. Two Spaces of 500
// tabs each; runs in a window, so start it under a display:
//     tests/gui/run-in-display build/bench/window_bench

#include <benchmark/benchmark.h>
#include <gtkmm.h>
#include <gtkmm/init.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/FileURL.h"
#include "common/AppPaths.h"
#include "downloads/DownloadManager.h"
#include "downloads/Downloads.h"
#include "model/BrowserState.h"
#include "shell/DesktopStyle.h"
#include "sidebar/TabRow.h"
#include "storage/AppDatabase.h"
#include "store/Browser.h"
#include "window/BrowserWindowController.h"

using namespace korvalin;

namespace {

constexpr int rowsPerSpace = 500;

Space makeSpace(const std::string& name, const UUID& profileID, int first) {
    Space space;
    space.id = UUID::random();
    space.name = name;
    space.profileID = profileID;
    for (int n = first; n < first + rowsPerSpace; ++n) {
        Tab tab{UUID::random(), *URL::parse("https://site" + std::to_string(n % 97) + ".example.com/" +
                                            std::to_string(n))};
        tab.pageTitle = "Page number " + std::to_string(n);
        space.unpinnedItems.push_back(SidebarItem::tab(tab));
    }
    return space;
}

// This thread's CPU time: unlike the wall time, it hardly moves with the machine's load.
double threadCPUMilliseconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1000 + static_cast<double>(now.tv_nsec) / 1e6;
}

bool turnUntil(const std::function<bool()>& condition) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        g_main_context_iteration(nullptr, TRUE);
    }
    return true;
}

void BM_SwitchSpaceToNextFrame(benchmark::State& state) {
    auto folder = std::filesystem::temp_directory_path() / ("korvalin-bench-" + UUID::random().string());
    auto file = folder / "Data" / "app.sqlite";
    Profile profile{UUID::random(), "Default", true};
    // No visible tab: the page area stays empty, so only the sidebar changes.
    BrowserState seeded;
    seeded.spaces = {makeSpace("One", profile.id, 0), makeSpace("Two", profile.id, rowsPerSpace)};
    seeded.activeSpaceID = seeded.spaces[0].id;
    {
        AppDatabase database = AppDatabase::open(file);
        database.save(profile);
        database.save(seeded, std::nullopt);
    }
    std::unique_ptr<Browser> browser = Browser::open(file, systemClock(), Logger(Logger::Sink{}));
    std::filesystem::create_directories(folder / "Downloads");
    Downloads downloads(fileURL(folder / "Downloads"));
    DownloadManager downloadManager(downloads);
    auto controller = std::make_unique<BrowserWindowController>(*browser, downloadManager,
                                                                AppPaths::under(folder / "App"), Logger(Logger::Sink{}));
    controller->show();

    // The first tab of each Space: its row shows once that Space is drawn.
    const UUID firstRows[2] = {seeded.spaces[0].unpinnedItems[0].id(), seeded.spaces[1].unpinnedItems[0].id()};
    const UUID spaces[2] = {seeded.spaces[0].id, seeded.spaces[1].id};
    SidebarView& sidebar = controller->sidebar();
    bool waiting = false;
    int expected = 0;
    std::chrono::steady_clock::time_point drawnAt;
    double drawnAtCPU = 0;
    turnUntil([&] { return controller->window().get_frame_clock() && sidebar.tabRow(firstRows[0]); });
    Glib::RefPtr<Gdk::FrameClock> clock = controller->window().get_frame_clock();
    auto painted = clock->signal_paint().connect([&] {
        if (!waiting || !sidebar.tabRow(firstRows[expected])) return;
        drawnAt = std::chrono::steady_clock::now();
        drawnAtCPU = threadCPUMilliseconds();
        waiting = false;
    });
    // Let the first frames settle.
    for (int i = 0; i < 50; ++i) g_main_context_iteration(nullptr, FALSE);

    std::vector<double> samples;
    // The store's own part of each switch, which saves before it returns.
    std::vector<double> storeSamples;
    // The main thread's CPU time from the switch to that frame.
    std::vector<double> cpuSamples;
    for (auto _ : state) {
        expected = 1 - expected;
        waiting = true;
        auto start = std::chrono::steady_clock::now();
        double startCPU = threadCPUMilliseconds();
        browser->switchToSpace(spaces[expected]);
        storeSamples.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        if (!turnUntil([&] { return !waiting; })) {
            state.SkipWithError("no frame was drawn");
            break;
        }
        double seconds = std::chrono::duration<double>(drawnAt - start).count();
        // What the switch left for after its frame runs before the next one, as between a user's switches.
        state.PauseTiming();
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
        state.ResumeTiming();
        state.SetIterationTime(seconds);
        cpuSamples.push_back(drawnAtCPU - startCPU);
        samples.push_back(seconds * 1000);
    }
    if (!samples.empty()) {
        std::sort(samples.begin(), samples.end());
        state.counters["median_ms"] = samples[samples.size() / 2];
        state.counters["max_ms"] = samples.back();
        std::sort(storeSamples.begin(), storeSamples.end());
        state.counters["store_ms"] = storeSamples[storeSamples.size() / 2];
        std::sort(cpuSamples.begin(), cpuSamples.end());
        state.counters["cpu_to_frame_ms"] = cpuSamples[cpuSamples.size() / 2];
    }
    painted.disconnect();
    controller.reset();
    browser.reset();
    std::filesystem::remove_all(folder);
}

}  // namespace

BENCHMARK(BM_SwitchSpaceToNextFrame)->UseManualTime()->Iterations(40)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    gtk_init();
    Gtk::init_gtkmm_internals();
    adoptDesktopStyle();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
