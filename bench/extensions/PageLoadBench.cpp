// Page loads with and without installed extensions, alternating round by
// round in one process: a tab with none, and a tab of a Profile with
// EXTENSIONS copies of the benchmark extension (a worker and a content
// script each, their backgrounds running). The page has three iframes.
// Prints for each the median time from the load's start to its end, the mean
// CPU time of all processes per load, and the memory of the processes each
// side adds, with the ratios to none.
// usage (under a display): page_load_bench [ROUNDS=30] [EXTENSIONS=10] [EXTENSION_FOLDER]
// With EXTENSION_FOLDER, copies of that unpacked extension are installed instead.

#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <unistd.h>
#include <webkit/webkit.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "BenchExtension.h"
#include "BenchPage.h"
#include "ProcessUsage.h"
#include "extensions/engine/WebKitController.h"

using namespace korvalin;
using Clock = std::chrono::steady_clock;
using bench::loadTime;
using bench::median;
using bench::memory;
using bench::processTree;
using bench::procText;
using bench::runUntil;
using bench::sum;

namespace {

void serve(SoupServer*, SoupServerMessage* message, const char* path, GHashTable*, gpointer) {
    std::string body = std::string(path) == "/frame"
                           ? "<!doctype html><title>Frame</title><p>A frame with some text.</p>"
                           : "<!doctype html><title>Page</title><h1>A page</h1><p>Some text.</p>"
                             "<iframe src=/frame></iframe><iframe src=/frame></iframe><iframe src=/frame></iframe>";
    soup_server_message_set_status(message, 200, nullptr);
    soup_server_message_set_response(message, "text/html", SOUP_MEMORY_COPY, body.data(), body.size());
}

// The processes of `all` not in `known`, but for network processes: both
// sides share one, so it counts for neither.
std::set<long> without(const std::map<long, double>& all, const std::map<long, double>& known) {
    std::set<long> fresh;
    for (const auto& [pid, cpu] : all)
        if (!known.count(pid) && !procText("/proc/" + std::to_string(pid) + "/comm").starts_with("WebKitNetwork"))
            fresh.insert(pid);
    return fresh;
}

// Which kind of process `pid` is, for the split of the CPU time.
std::string kindOf(long pid, const std::set<long>& plain, const std::set<long>& with,
                   const std::set<long>& backgrounds) {
    if (pid == getpid()) return "browser";
    if (backgrounds.count(pid)) return "backgrounds";
    if (plain.count(pid) || with.count(pid)) return "tab";
    if (procText("/proc/" + std::to_string(pid) + "/comm").starts_with("WebKitNetwork")) return "network";
    return "other";
}

// What a script gives as text in the page's own world ("" when it fails).
std::string pageText(WebKitWebView* view, const char* script) {
    std::string text;
    bool done = false;
    struct Result {
        std::string* text;
        bool* done;
    } result{&text, &done};
    webkit_web_view_evaluate_javascript(
        view, script, -1, nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* outcome, gpointer data) {
            auto result = static_cast<Result*>(data);
            if (JSCValue* value =
                    webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), outcome, nullptr)) {
                char* string = jsc_value_to_string(value);
                *result->text = string ? string : "";
                g_free(string);
                g_object_unref(value);
            }
            *result->done = true;
        },
        &result);
    runUntil([&] { return done; });
    return text;
}

// The middle half of the values: their spread, as "[first quartile, third quartile]".
std::string quartiles(std::vector<double> values) {
    if (values.empty()) return "[]";
    std::sort(values.begin(), values.end());
    char text[64];
    std::snprintf(text, sizeof text, "[%.1f, %.1f]", values[values.size() / 4], values[values.size() * 3 / 4]);
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    int rounds = argc > 1 ? std::atoi(argv[1]) : 30;
    int count = argc > 2 ? std::atoi(argv[2]) : 10;
    std::filesystem::path given = argc > 3 ? std::filesystem::path(argv[3]) : std::filesystem::path();
    gtk_init();
    char* temporary = g_dir_make_tmp("page-load-bench-XXXXXX", nullptr);
    std::filesystem::path folder(temporary);
    g_free(temporary);

    SoupServer* server = soup_server_new(nullptr, nullptr);
    soup_server_add_handler(server, nullptr, serve, nullptr, nullptr);
    soup_server_listen_local(server, 0, SOUP_SERVER_LISTEN_IPV4_ONLY, nullptr);
    GSList* uris = soup_server_get_uris(server);
    char* base = g_uri_to_string(static_cast<GUri*>(uris->data));
    std::string page = std::string(base) + "page";
    g_free(base);
    g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));

    // Which processes belong to which side is known from when they start.
    const auto beforeEngine = processTree();
    const double browserBefore = memory({getpid()});
    auto plainSession = webkit_network_session_new((folder / "plain").c_str(), (folder / "plain-cache").c_str());
    auto session = webkit_network_session_new((folder / "data").c_str(), (folder / "cache").c_str());
    auto engine =
        std::make_unique<WebKitController>(session, ExtensionStorageDatabase::inMemory(), folder / "unpacked");
    std::vector<std::shared_ptr<engine::Context>> contexts;
    for (int n = 0; n < count; ++n) {
        UUID id = UUID::random();
        if (given.empty())
            bench::writeBenchExtension(folder / id.string());
        else
            std::filesystem::copy(given, folder / id.string(), std::filesystem::copy_options::recursive);
        auto context = engine->makeContext(engine->readExtension(folder / id.string(), id), id, id.string());
        context->setPermissionStatus(Extension::Permission::named("storage"),
                                     engine::PermissionState::grantedExplicitly);
        context->setPermissionStatus(Extension::Permission::sites("http://127.0.0.1/*"),
                                     engine::PermissionState::grantedExplicitly);
        engine->load(context);
        contexts.push_back(context);
    }
    int started = 0;
    for (auto& context : contexts)
        context->loadBackgroundContent([&](const std::optional<std::string>&) { ++started; });
    runUntil([&] { return started == count; });
    // The backgrounds' web process.
    const auto extensionProcesses = without(processTree(), beforeEngine);
    const double browserGrowth = memory({getpid()}) - browserBefore;

    auto manager = webkit_user_content_manager_new();
    engine->attach(manager);
    auto plain = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "network-session", plainSession, nullptr));
    auto withExtensions = WEBKIT_WEB_VIEW(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "network-session", session, "user-content-manager", manager, nullptr));
    GtkWidget* window = bench::sideBySide({plain, withExtensions});
    // A first load each, to start their web processes.
    auto known = processTree();
    loadTime(plain, page);
    const auto plainProcesses = without(processTree(), known);
    known = processTree();
    loadTime(withExtensions, page);
    auto withProcesses = without(processTree(), known);
    withProcesses.insert(extensionProcesses.begin(), extensionProcesses.end());

    // Each load is followed by a short rest, so work it started (messages to
    // the workers) counts to its CPU time and not to the next load's.
    auto rest = [] {
        bool rested = false;
        g_timeout_add_once(
            50, [](gpointer done) { *static_cast<bool*>(done) = true; }, &rested);
        runUntil([&] { return rested; });
    };
    std::vector<double> none, with, noneCPU, withCPU;
    // Where each side's CPU time goes, by kind of process.
    std::map<std::string, double> noneParts, withParts;
    auto share = [&](const std::map<long, double>& before, const std::map<long, double>& after,
                     std::map<std::string, double>& parts) {
        for (const auto& [pid, cpu] : after) {
            auto old = before.find(pid);
            double used = cpu - (old == before.end() ? 0 : old->second);
            parts[kindOf(pid, plainProcesses, withProcesses, extensionProcesses)] += used;
        }
    };
    for (int round = 0; round < rounds; ++round) {
        auto start = processTree();
        none.push_back(loadTime(plain, page + "?" + std::to_string(round)));
        rest();
        auto between = processTree();
        noneCPU.push_back(sum(between) - sum(start));
        share(start, between, noneParts);
        with.push_back(loadTime(withExtensions, page + "?" + std::to_string(round)));
        rest();
        auto end = processTree();
        withCPU.push_back(sum(end) - sum(between));
        share(between, end, withParts);
    }
    // The figures mean something only if the workers answered: the benchmark
    // extension's content scripts count their answers on the page.
    if (given.empty()) {
        std::string answered;
        runUntil(
            [&] {
                answered = pageText(withExtensions, "document.documentElement.dataset.benchAnswered || '0'");
                return answered == std::to_string(count);
            },
            std::chrono::seconds(20));
        std::printf("answers on the last page with extensions: %s of %d\n", answered.c_str(), count);
    }
    double a = median(none), b = median(with);
    std::printf("page load, 0 extensions: median %.1f ms, quartiles %s (n=%d)\n", a, quartiles(none).c_str(), rounds);
    std::printf("page load, %d extensions: median %.1f ms, quartiles %s (n=%d); %.2f x none\n", count, b,
                quartiles(with).c_str(), rounds, a > 0 ? b / a : 0);
    // A mean: the kernel counts CPU time in ticks of 10 ms, too coarse for a median of single loads.
    auto mean = [](const std::vector<double>& values) {
        double sum = 0;
        for (double value : values) sum += value;
        return values.empty() ? 0 : sum / values.size();
    };
    // The spread of a mean: its standard error.
    auto error = [&](const std::vector<double>& values) {
        if (values.size() < 2) return 0.0;
        double average = mean(values), sum = 0;
        for (double value : values) sum += (value - average) * (value - average);
        return std::sqrt(sum / (values.size() - 1) / values.size());
    };
    double c = mean(noneCPU), d = mean(withCPU);
    std::printf(
        "page load CPU (all processes), 0 extensions: mean %.1f ± %.1f ms; %d extensions: mean %.1f ± %.1f ms; "
        "%.2f x none\n",
        c, error(noneCPU), count, d, error(withCPU), c > 0 ? d / c : 0);
    auto split = [&](const std::map<std::string, double>& parts) {
        std::string text;
        for (const auto& [kind, cpu] : parts) {
            char part[64];
            std::snprintf(part, sizeof part, "%s%s %.1f", text.empty() ? "" : ", ", kind.c_str(), cpu / rounds);
            text += part;
        }
        return text;
    };
    std::printf("CPU per load by process (ms), 0 extensions: %s; %d extensions: %s\n", split(noneParts).c_str(), count,
                split(withParts).c_str());
    // What each side's processes hold after all the loads; the extension side
    // also counts the backgrounds' process and what the browser grew by when
    // it loaded the extensions.
    double noneMemory = memory(plainProcesses), withMemory = memory(withProcesses) + browserGrowth;
    std::printf(
        "memory (PSS), 0 extensions: %.0f MB (%zu processes); %d extensions: %.0f MB (%zu processes and the "
        "browser's growth of %.0f MB); %+.0f MB against none\n",
        noneMemory, plainProcesses.size(), count, withMemory, withProcesses.size(), browserGrowth,
        withMemory - noneMemory);

    gtk_window_destroy(GTK_WINDOW(window));
    contexts.clear();
    engine.reset();
    g_object_unref(manager);
    g_object_unref(session);
    g_object_unref(plainSession);
    g_object_unref(server);
    std::filesystem::remove_all(folder);
    return 0;
}
