// A content blocker shaped as the public ones are (about 18,000 rules with
// over 100,000 request domains, hosts with paths and wildcards, exceptions and
// allows of higher priority, on names drawn at random):
// the time from loading it until all its engine filters are on the pages,
// first with an empty filter store (translated and compiled), then at a
// restart (a new controller over the store the first left, and over the
// extension's stored values); the peak memory of this (the browser's) process
// over the same before it, and what it holds after the pages; and page loads in
// a tab with its filters against one without: a page of 200 images from an
// allowed host and a page of 20 images and 7 blocked ad requests that take
// 150 ms each where they load. Given an unpacked extension's folder, it
// measures that extension instead (a public blocker's build, say), without
// the page of ads, whose ad host only the generated list names.
// Last, for a blocker with a service worker, what a navigation costs in CPU
// time (all processes) when it wakes the worker, stopped after its idle time,
// against one while it runs: the generated blocker's worker reads its state as
// it starts, as blockers do, and its content script asks it about each page.
// usage (under a display): content_blocker_bench [ROUNDS=10] [SCALE=1] [EXTENSION-FOLDER]

#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <unistd.h>
#include <webkit/webkit.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "BenchPage.h"
#include "ProcessUsage.h"
#include "extensions/engine/WebKitController.h"
#include "support/ContentBlockerRuleset.h"

using namespace korvalin;
using Clock = std::chrono::steady_clock;
using bench::loadTime;
using bench::median;
using bench::processTree;

namespace {

std::string image() {
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"4\" height=\"2\"/>";
}

void serve(SoupServer*, SoupServerMessage* message, const char* path, GHashTable*, gpointer data) {
    const auto& adHost = *static_cast<std::string*>(data);
    std::string name = path;
    auto reply = [](SoupServerMessage* message, const std::string& type, const std::string& body) {
        soup_server_message_set_status(message, 200, nullptr);
        soup_message_headers_replace(soup_server_message_get_response_headers(message), "Cache-Control", "no-store");
        soup_server_message_set_response(message, type.c_str(), SOUP_MEMORY_COPY, body.data(), body.size());
    };
    const char* given = g_uri_get_query(soup_server_message_get_uri(message));
    std::string query = given ? given : "";
    if (name == "/images") {
        std::string body = "<!doctype html><title>Images</title>";
        for (int n = 0; n < 200; ++n) body += "<img src=\"/img/" + std::to_string(n) + ".svg?" + query + "\">";
        reply(message, "text/html", body);
    } else if (name == "/ads") {
        std::string body = "<!doctype html><title>Ads</title>";
        for (int n = 0; n < 20; ++n) body += "<img src=\"/img/" + std::to_string(n) + ".svg?" + query + "\">";
        for (int n = 0; n < 7; ++n)
            body += "<img src=\"" + adHost + "/ad/" + std::to_string(n) + ".svg?" + query + "\">";
        reply(message, "text/html", body);
    } else if (name == "/page") {
        reply(message, "text/html", "<!doctype html><title>Page</title><h1>A page</h1><p>Some text.</p>");
    } else if (name.starts_with("/ad/")) {
        // An ad server answers slowly.
        soup_server_message_pause(message);
        g_object_ref(message);
        g_timeout_add_once(
            150,
            [](gpointer data) {
                auto* message = static_cast<SoupServerMessage*>(data);
                auto body = image();
                soup_server_message_set_status(message, 200, nullptr);
                soup_server_message_set_response(message, "image/svg+xml", SOUP_MEMORY_COPY, body.data(), body.size());
                soup_server_message_unpause(message);
                g_object_unref(message);
            },
            message);
    } else {
        reply(message, "image/svg+xml", image());
    }
}

// A line of this process's status in MB: the peak resident memory so far, or the resident now.
double statusMemory(const std::string& key) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with(key)) return std::atof(line.c_str() + key.size()) / 1024;
    return 0;
}
double peakMemory() { return statusMemory("VmHWM:"); }
double residentMemory() { return statusMemory("VmRSS:"); }

// Which processes of a tree the CPU time goes to: this one, the backgrounds'
// (those that loaded the browser's module for them) and all others.
struct CPUSplit {
    double browser = 0, backgrounds = 0, others = 0;
    double total() const { return browser + backgrounds + others; }
};

bool runsBackgrounds(long pid) {
    return bench::procText("/proc/" + std::to_string(pid) + "/maps").find("korvalin_web_process") != std::string::npos;
}

CPUSplit spent(const std::map<long, double>& before, const std::map<long, double>& after) {
    CPUSplit split;
    for (const auto& [pid, cpu] : after) {
        auto was = before.find(pid);
        double used = cpu - (was == before.end() ? 0 : was->second);
        if (pid == getpid()) {
            split.browser += used;
        } else if (runsBackgrounds(pid)) {
            split.backgrounds += used;
        } else {
            split.others += used;
        }
    }
    return split;
}

// The blocker's worker and content script (the generated blocker's).
constexpr const char* blockerWorker = R"(
const state = Promise.all([chrome.storage.local.get(null), chrome.declarativeNetRequest.getEnabledRulesets(),
                           chrome.declarativeNetRequest.getDynamicRules()]);
chrome.runtime.onMessage.addListener((message, sender, reply) => {
  state.then(([stored, rulesets]) => reply({rulesets: rulesets.length, page: sender.url}));
  return true;
});
)";
constexpr const char* blockerContent = R"(
chrome.runtime.sendMessage({page: location.href}).then(() => { document.documentElement.dataset.answered = "yes"; });
)";

}  // namespace

int main(int argc, char** argv) {
    int rounds = argc > 1 ? std::atoi(argv[1]) : 10;
    double scale = argc > 2 ? std::atof(argv[2]) : 1;
    const std::filesystem::path given = argc > 3 ? argv[3] : "";
    gtk_init();
    char* temporary = g_dir_make_tmp("content-blocker-bench-XXXXXX", nullptr);
    std::filesystem::path folder(temporary);
    g_free(temporary);

    SoupServer* server = soup_server_new(nullptr, nullptr);
    soup_server_listen_local(server, 0, SOUP_SERVER_LISTEN_IPV4_ONLY, nullptr);
    GSList* uris = soup_server_get_uris(server);
    int port = g_uri_get_port(static_cast<GUri*>(uris->data));
    g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
    std::string origin = "http://127.0.0.1:" + std::to_string(port);
    // The ads come from a host the blocker's last domain rule lists.
    std::string adHost = "http://localhost:" + std::to_string(port);
    soup_server_add_handler(server, nullptr, serve, &adHost, nullptr);

    UUID id = UUID::random();
    auto package = given.empty() ? folder / "package" : given;
    if (given.empty()) {
        auto ruleset = testing::contentBlockerOfManySites("ads.example", "localhost", scale);
        std::filesystem::create_directories(package);
        std::ofstream(package / "rules.json") << ruleset.rules.dump();
        std::ofstream(package / "bg.js") << blockerWorker;
        std::ofstream(package / "content.js") << blockerContent;
        std::ofstream(package / "manifest.json") << R"({"manifest_version": 3, "name": "Blocker", "version": "1",
  "permissions": ["declarativeNetRequest", "storage"], "host_permissions": ["<all_urls>"],
  "background": {"service_worker": "bg.js"},
  "content_scripts": [{"matches": ["http://127.0.0.1/*"], "js": ["content.js"], "run_at": "document_start"}],
  "declarative_net_request": {"rule_resources": [{"id": "main", "enabled": true, "path": "rules.json"}]}})";
        std::printf("ruleset: %zu rules, %zu domains in its lists\n", ruleset.rules.size(), ruleset.domainEntries);
    } else {
        std::printf("extension: %s\n", given.c_str());
    }

    auto session = webkit_network_session_new((folder / "data").c_str(), (folder / "cache").c_str());
    auto plainSession = webkit_network_session_new((folder / "plain").c_str(), (folder / "plain-cache").c_str());
    auto manager = webkit_user_content_manager_new();
    auto plain = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "network-session", plainSession, nullptr));
    auto blocking = WEBKIT_WEB_VIEW(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "network-session", session, "user-content-manager", manager, nullptr));
    GtkWidget* window = bench::sideBySide({plain, blocking});
    loadTime(plain, origin + "/images?warm");
    loadTime(blocking, origin + "/images?warm");

    std::unique_ptr<WebKitController> engine;
    std::shared_ptr<engine::Context> context;
    // The extension's stored values outlast the restart, as the browser's do: a background
    // that keeps what it set up does not set its rules again.
    auto storage = ExtensionStorageDatabase::inMemory();
    const auto idleTime = std::chrono::seconds(3);
    auto install = [&](const char* what) {
        // Its worker stops after a short idle time, so that the rounds waking it do not wait long.
        engine = std::make_unique<WebKitController>(session, storage, folder / "unpacked", nullptr, idleTime);
        engine->attach(manager);
        auto extension = engine->readExtension(package, id);
        context = engine->makeContext(extension, id, id.string());
        for (const auto& permission : extension->requestedPermissions())
            context->setPermissionStatus(Extension::Permission::named(permission),
                                         engine::PermissionState::grantedExplicitly);
        context->setPermissionStatus(Extension::Permission::sites("<all_urls>"),
                                     engine::PermissionState::grantedExplicitly);
        auto start = Clock::now();
        engine->load(context);
        bool active = bench::runUntil([&] { return engine->netRequestFilters().identifiers().count(id.string()) > 0; },
                                      std::chrono::seconds(900));
        auto took = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        auto filters = active ? engine->netRequestFilters().identifiers()[id.string()].size() : 0;
        std::printf("%s to active: %.0f ms (%zu filters)%s\n", what, took, filters, active ? "" : " NOT ACTIVE");
    };
    const double before = peakMemory(), beforeResident = residentMemory();
    install("install (empty store)");
    std::printf("peak memory of the browser process: %.0f MB over %.0f MB before\n", peakMemory() - before, before);

    std::vector<double> images[2], ads[2];
    for (int round = 0; round < rounds; ++round) {
        auto query = "?" + std::to_string(round);
        images[0].push_back(loadTime(plain, origin + "/images" + query));
        images[1].push_back(loadTime(blocking, origin + "/images" + query));
        if (!given.empty()) continue;
        ads[0].push_back(loadTime(plain, origin + "/ads" + query));
        ads[1].push_back(loadTime(blocking, origin + "/ads" + query));
    }
    std::printf("page of 200 images: %.0f ms with the blocker, %.0f ms without (%.2fx)\n", median(images[1]),
                median(images[0]), median(images[1]) / median(images[0]));
    std::printf("memory of the browser process after the pages: %.0f MB over %.0f MB before\n",
                residentMemory() - beforeResident, beforeResident);
    if (given.empty())
        std::printf("page with 7 ads: %.0f ms with the blocker, %.0f ms without (%.2fx)\n", median(ads[1]),
                    median(ads[0]), median(ads[1]) / median(ads[0]));

    auto worker = std::dynamic_pointer_cast<WebKitContext>(context);
    if (worker && worker->extension().manifest()->background) {
        // A page load in the blocking tab, until its content script has its answer: the CPU it took.
        auto navigate = [&](const std::string& url) {
            auto before = processTree();
            loadTime(blocking, url);
            bool answered = false;
            bench::runUntil(
                [&] {
                    auto result = std::make_shared<std::pair<bool, bool>>(false, false);
                    webkit_web_view_evaluate_javascript(
                        blocking, "document.documentElement.dataset.answered === 'yes'", -1, nullptr, nullptr, nullptr,
                        [](GObject* view, GAsyncResult* outcome, gpointer data) {
                            auto held = static_cast<std::shared_ptr<std::pair<bool, bool>>*>(data);
                            if (JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view),
                                                                                             outcome, nullptr)) {
                                (*held)->second = jsc_value_to_boolean(value);
                                g_object_unref(value);
                            }
                            (*held)->first = true;
                            delete held;
                        },
                        new std::shared_ptr<std::pair<bool, bool>>(result));
                    bench::runUntil([&] { return result->first; });
                    answered = result->second;
                    return answered;
                },
                std::chrono::seconds(60));
            if (!answered) std::printf("  no answer from the worker for %s\n", url.c_str());
            // What the engine does after the answer (the worker's start-up calls) counts too.
            auto settle = Clock::now() + std::chrono::milliseconds(500);
            bench::runUntil([&] { return Clock::now() > settle; });
            return spent(before, processTree());
        };
        std::vector<double> running, woken, wokenBrowser, wokenBackgrounds, runningBrowser, runningBackgrounds, idle,
            extra;
        for (int round = 0; round < rounds; ++round) {
            auto query = "?" + std::to_string(round);
            auto warm = navigate(origin + "/page" + query + "a");
            running.push_back(warm.total());
            runningBrowser.push_back(warm.browser);
            runningBackgrounds.push_back(warm.backgrounds);
            bench::runUntil([&] { return worker->backgroundView() == nullptr; }, std::chrono::seconds(120));
            auto rested = Clock::now() + std::chrono::seconds(1);
            bench::runUntil([&] { return Clock::now() > rested; });
            std::set<long> kept;
            for (const auto& [pid, cpu] : processTree())
                if (runsBackgrounds(pid)) kept.insert(pid);
            idle.push_back(bench::memory(kept));
            auto wake = navigate(origin + "/page" + query + "b");
            woken.push_back(wake.total());
            wokenBrowser.push_back(wake.browser);
            wokenBackgrounds.push_back(wake.backgrounds);
            extra.push_back(wake.total() - warm.total());
        }
        std::printf(
            "navigation waking the worker: %.0f ms of CPU (browser %.0f, backgrounds' process %.0f); "
            "with the worker running: %.0f ms (browser %.0f, backgrounds' process %.0f); "
            "the wake: +%.0f ms\n",
            median(woken), median(wokenBrowser), median(wokenBackgrounds), median(running), median(runningBrowser),
            median(runningBackgrounds), median(extra));
        std::printf("backgrounds' process kept while the worker is stopped: %.0f MB (PSS)\n", median(idle));
    }

    engine->unload(context);
    context.reset();
    engine.reset();
    install("restart (filled store)");
    engine->unload(context);
    context.reset();
    engine.reset();
    gtk_window_destroy(GTK_WINDOW(window));
    g_object_unref(manager);
    g_object_unref(session);
    g_object_unref(plainSession);
    g_object_unref(server);
    std::filesystem::remove_all(folder);
    return 0;
}
