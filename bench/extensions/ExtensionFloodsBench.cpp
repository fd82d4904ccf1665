// What floods from an extension cost the window, and how soon they are
// answered: the longest pause of the main loop (a 10 ms timer's longest gap)
// while each runs, beside the time it takes, over several rounds (medians):
// 100,000 dynamic rules refused, 30,000 accepted (until they are active), a
// message of 43 Mi euro signs refused (twice the bound in UTF-8), 20,000
// messages sent at once to a worker, and ten small storage writes over a store
// of 120 MB against ten over an empty one, in turn.
// usage (under a display): extension_floods_bench [ROUNDS=5]

#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "BenchPage.h"
#include "extensions/engine/WebKitContext.h"
#include "extensions/engine/WebKitController.h"
#include "gui/PageScript.h"

using namespace korvalin;
using bench::median;

namespace {

// The longest gap between two turns of the main loop while it runs, ms.
class Pauses {
public:
    Pauses() : last_(g_get_monotonic_time()) { source_ = g_timeout_add(10, &Pauses::tick, this); }
    ~Pauses() { g_source_remove(source_); }
    double longest() const { return static_cast<double>(longest_) / 1000; }

private:
    static gboolean tick(gpointer data) {
        auto self = static_cast<Pauses*>(data);
        const gint64 now = g_get_monotonic_time();
        self->longest_ = std::max(self->longest_, now - self->last_);
        self->last_ = now;
        return G_SOURCE_CONTINUE;
    }
    guint source_ = 0;
    gint64 last_;
    gint64 longest_ = 0;
};

// What one flood measured: its time (as the page tells it, ms), the longest pause meanwhile.
struct Flood {
    double took = 0;
    double pause = 0;
};

// Runs `body` in the page, which answers the milliseconds it took, and watches the main loop meanwhile.
Flood flood(WebKitWebView* page, const std::string& body) {
    Pauses pauses;
    auto result = guitest::startPageScript(page, body);
    bench::runUntil([&] { return result->done; }, std::chrono::seconds(600));
    if (!result->done || result->text.empty() || !std::isdigit(static_cast<unsigned char>(result->text[0])))
        std::printf("  unexpected answer: %s\n", result->done ? result->text.substr(0, 200).c_str() : "none");
    return {std::atof(result->text.c_str()), pauses.longest()};
}

void report(const char* what, const std::vector<Flood>& rounds) {
    std::vector<double> took, pause;
    for (const auto& round : rounds) {
        took.push_back(round.took);
        pause.push_back(round.pause);
    }
    std::printf("%s: %.0f ms, longest pause of the window %.0f ms (medians of %zu)\n", what, median(took),
                median(pause), rounds.size());
}

void writePackage(const std::filesystem::path& folder, const std::string& name) {
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "manifest.json") << R"({"manifest_version": 3, "name": ")" << name << R"(", "version": "1",
  "permissions": ["declarativeNetRequest", "storage", "unlimitedStorage"],
  "background": {"service_worker": "bg.js"}, "options_page": "options.html"})";
    std::ofstream(folder / "bg.js")
        << "chrome.runtime.onMessage.addListener((m, s, reply) => { reply({answer: 1}); });";
    std::ofstream(folder / "options.html") << "<!doctype html><title>Options</title>";
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 5;
    gtk_init();
    char* temporary = g_dir_make_tmp("extension-floods-bench-XXXXXX", nullptr);
    std::filesystem::path folder(temporary);
    g_free(temporary);
    auto session = webkit_network_session_new((folder / "data").c_str(), (folder / "cache").c_str());
    WebKitController engine(session, ExtensionStorageDatabase::open(std::nullopt, folder / "data"),
                            folder / "unpacked");
    GtkWidget* window = gtk_window_new();
    gtk_window_set_child(GTK_WINDOW(window), gtk_label_new("Window"));
    gtk_window_present(GTK_WINDOW(window));

    // An extension's options page with its API ready.
    std::vector<WebKitWebView*> pages;
    auto open = [&](const std::string& name) {
        UUID id = UUID::random();
        writePackage(folder / name, name);
        auto context = std::dynamic_pointer_cast<WebKitContext>(
            engine.makeContext(engine.readExtension(folder / name, id), id, id.string()));
        for (const char* permission : {"declarativeNetRequest", "storage", "unlimitedStorage"})
            context->setPermissionStatus(Extension::Permission::named(permission),
                                         engine::PermissionState::grantedExplicitly);
        engine.load(context);
        auto configuration = context->configuration();
        auto page = WEBKIT_WEB_VIEW(g_object_ref_sink(g_object_new(
            WEBKIT_TYPE_WEB_VIEW, "network-session", configuration.session.get(), "settings",
            configuration.settings.get(), "user-content-manager", configuration.userContent.get(), nullptr)));
        context->adoptView(page);
        webkit_web_view_load_uri(page, context->optionsPageURL()->c_str());
        bench::runUntil([&] {
            return guitest::scriptText(page, "return typeof chrome.runtime.id;", std::chrono::seconds(5)) == "string";
        });
        pages.push_back(page);
        return std::pair{context, page};
    };
    auto [floods, page] = open("Floods");
    auto [quiet, emptyPage] = open("Empty");

    const std::string rules =
        "const rules = (count, filter) => Array.from({length: count}, (_, i) =>"
        "  ({id: i + 1, action: {type: 'block'}, condition: {urlFilter: filter(i)}}));";
    std::vector<Flood> refused, accepted, wide, messages;
    for (int round = 0; round < rounds; ++round) {
        refused.push_back(
            flood(page, rules + "const list = rules(100000, (i) => '||host' + i + '.example^');"
                                "const start = performance.now();"
                                "try { await chrome.declarativeNetRequest.updateDynamicRules({addRules: list}); }"
                                "catch (e) { return String(performance.now() - start); }"
                                "return 'accepted';"));
        accepted.push_back(flood(page, rules +
                                           "const list = rules(30000, (i) => '/host' + i + '.svg');"
                                           "const start = performance.now();"
                                           "await chrome.declarativeNetRequest.updateDynamicRules({addRules: list});"
                                           "const took = performance.now() - start;"
                                           "await chrome.declarativeNetRequest.updateDynamicRules("
                                           "  {removeRuleIds: list.map((r) => r.id)});"
                                           "return String(took);"));
        wide.push_back(flood(page,
                             "const start = performance.now();"
                             "try { await chrome.runtime.sendMessage({wide: '\u20ac'.repeat(43 * 1024 * 1024)}); }"
                             "catch (e) { return String(performance.now() - start); }"
                             "return 'sent';"));
        messages.push_back(flood(page,
                                 "const start = performance.now();"
                                 "await Promise.all(Array.from({length: 20000}, (_, i) =>"
                                 "  chrome.runtime.sendMessage({ask: i}).catch(() => null)));"
                                 "return String(performance.now() - start);"));
    }
    report("100,000 dynamic rules refused", refused);
    report("30,000 dynamic rules accepted until active", accepted);
    report("a message of 43 Mi euro signs refused", wide);
    report("20,000 messages sent at once to a worker", messages);

    // Ten small writes, over the full store and over the empty one in turn, so both meet the same load.
    guitest::scriptText(page,
                        "const part = 'x'.repeat(30 * 1024 * 1024);"
                        "for (let i = 0; i < 4; ++i) await chrome.storage.local.set({['part' + i]: part + i});"
                        "return 'filled';",
                        std::chrono::seconds(600));
    const std::string writes =
        "const start = performance.now();"
        "for (let i = 0; i < 10; ++i) await chrome.storage.local.set({['small' + i]: i});"
        "return String(performance.now() - start);";
    std::vector<Flood> overFull, overEmpty;
    for (int round = 0; round < 3 * rounds; ++round) {
        overFull.push_back(flood(page, writes));
        overEmpty.push_back(flood(emptyPage, writes));
    }
    report("ten small writes over a store of 120 MB", overFull);
    report("ten small writes over an empty store", overEmpty);

    for (auto each : pages) g_object_unref(each);
    engine.unload(floods);
    engine.unload(quiet);
    gtk_window_destroy(GTK_WINDOW(window));
    g_object_unref(session);
    std::filesystem::remove_all(folder);
    return 0;
}
