// How long the window goes without answering while one large message travels:
// an extension's page sends its service worker a message of N MiB (ASCII
// text, and again of two-byte characters), which answers with the same text,
// then the same through a port, then asks for the bytes in use of a 120 MB
// store. For each it prints the time the round trip took and the longest
// pause of the main loop meanwhile (the longest gap between the ticks of a
// 5 ms timer), the medians over the rounds last.
// usage (under a display): large_message_bench [ROUNDS=3] [MIB=60]

#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "extensions/engine/WebKitController.h"
#include "gui/MainLoop.h"
#include "gui/PageScript.h"

using namespace korvalin;
using Clock = std::chrono::steady_clock;

namespace {

// The longest gap between two ticks of a 5 ms timer while it runs.
class Pauses {
public:
    // The timer starts before last_ and longest_ are initialised, but a tick can only run from the
    // main loop, after the constructor is done. The timer holds this object's address, so a Pauses
    // must stay where it was built.
    Pauses() : timer_(g_timeout_add(5, &Pauses::tick, this)) {}
    // Without this the timer would go on calling tick with a pointer to a destroyed object.
    ~Pauses() { g_source_remove(timer_); }
    // The gaps are kept in microseconds: 5400 gives 5.4 ms.
    double longestMs() const { return longest_ / 1000.0; }

private:
    static gboolean tick(gpointer data) {
        auto self = static_cast<Pauses*>(data);
        auto now = g_get_monotonic_time();
        // The gap includes the timer's own interval, so an idle loop reads about 5 ms and not 0,
        // while a loop blocked for 200 ms reads at least 200.
        self->longest_ = std::max(self->longest_, now - self->last_);
        self->last_ = now;
        return G_SOURCE_CONTINUE;
    }
    guint timer_;
    gint64 last_ = g_get_monotonic_time();
    gint64 longest_ = 0;
};

// For the messages, the answer is the length of the echoed text in characters, which shows whether
// it came back whole: 62914560 for the first case at 60 MiB.
struct Measure {
    double seconds;
    double longestPauseMs;
    std::string answer;
};

// The timer is set before the script starts, so that time the main loop loses in starting it
// counts as a pause too.
Measure measure(WebKitWebView* page, const std::string& body) {
    Pauses pauses;
    auto started = Clock::now();
    auto result = guitest::startPageScript(page, body);
    guitest::runUntil([&] { return result->done; }, std::chrono::minutes(5));
    return {std::chrono::duration<double>(Clock::now() - started).count(), pauses.longestMs(), result->text};
}

// Takes a copy, so sorting leaves the caller's rounds in their order. An even count gives the
// upper of the two middle values: of 1, 2, 3, 4 it returns 3.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    int rounds = argc > 1 ? std::atoi(argv[1]) : 3;
    int mebibytes = argc > 2 ? std::atoi(argv[2]) : 60;
    gtk_init();
    char* temporary = g_dir_make_tmp("large-message-bench-XXXXXX", nullptr);
    std::filesystem::path folder(temporary);
    g_free(temporary);
    auto package = folder / "package";
    std::filesystem::create_directories(package);
    std::ofstream(package / "manifest.json") << R"({"manifest_version": 3, "name": "Echo", "version": "1",
  "permissions": ["storage", "unlimitedStorage"], "background": {"service_worker": "bg.js"},
  "options_page": "options.html"})";
    // Both listeners answer within the call itself, so the first need not return true to keep its
    // reply open.
    std::ofstream(package / "bg.js") << R"(
chrome.runtime.onMessage.addListener((message, sender, reply) => { reply(message); });
chrome.runtime.onConnect.addListener((port) => port.onMessage.addListener((message) => port.postMessage(message)));
)";
    std::ofstream(package / "options.html") << "<!doctype html><title>Options</title>";

    auto session = webkit_network_session_new((folder / "data").c_str(), (folder / "cache").c_str());
    {
        // The long idle time keeps the worker running between rounds, so that no measure includes
        // waking it.
        WebKitController engine(session, ExtensionStorageDatabase::open(std::nullopt, folder / "data"),
                                folder / "unpacked", nullptr, std::chrono::minutes(10));
        UUID id = UUID::random();
        auto context = std::dynamic_pointer_cast<WebKitContext>(
            engine.makeContext(engine.readExtension(package, id), id, id.string()));
        // The 120 MB stored below go far past the default quota of storage.local, hence
        // unlimitedStorage.
        for (const char* permission : {"storage", "unlimitedStorage"})
            context->setPermissionStatus(Extension::Permission::named(permission),
                                         engine::PermissionState::grantedExplicitly);
        engine.load(context);
        auto configuration = context->configuration();
        // Sinking the floating reference makes this function an owner of the page, so it outlives
        // the window that holds it until the unref at the end.
        auto page = WEBKIT_WEB_VIEW(g_object_ref_sink(g_object_new(
            WEBKIT_TYPE_WEB_VIEW, "network-session", configuration.session.get(), "settings",
            configuration.settings.get(), "user-content-manager", configuration.userContent.get(), nullptr)));
        context->adoptView(page);
        auto window = gtk_window_new();
        gtk_window_set_child(GTK_WINDOW(window), GTK_WIDGET(page));
        gtk_window_present(GTK_WINDOW(window));
        webkit_web_view_load_uri(page, context->optionsPageURL()->c_str());
        // The page loads asynchronously, so it is asked again until the extension API is there; a
        // measure started earlier would fail on a missing chrome.runtime.
        guitest::runUntil(
            [&] {
                return guitest::scriptText(page, "return typeof chrome.runtime.id;", std::chrono::seconds(5)) ==
                       "string";
            },
            std::chrono::seconds(60));

        // The page computes this product. At 60 the first case sends 62,914,560 characters; the
        // second halves that and takes off 16, so 31,457,264 characters of two UTF-8 bytes each,
        // 32 bytes less in total.
        const std::string size = std::to_string(mebibytes) + " * 1024 * 1024";
        // The map sorts by name, so the leading digit sets the order in which the cases run. The
        // port case adds its listener before it posts, so the answer cannot be missed.
        const std::map<std::string, std::string> cases = {
            {"1 message",
             "const text = 'x'.repeat(" + size + "); return String((await chrome.runtime.sendMessage(text)).length);"},
            {"2 message of two-byte characters", "const text = '\\u00e9'.repeat(" + size +
                                                     " / 2 - 16); "
                                                     "return String((await chrome.runtime.sendMessage(text)).length);"},
            {"3 port message", "const text = 'x'.repeat(" + size +
                                   "); const port = chrome.runtime.connect();"
                                   "const back = new Promise((done) => port.onMessage.addListener(done));"
                                   "port.postMessage(text); const answer = await back; port.disconnect();"
                                   "return String(answer.length);"},
            {"4 bytes in use of 120 MB", "return String(await chrome.storage.local.getBytesInUse(null));"},
        };
        // The store the last case measures.
        guitest::scriptText(page,
                            "const part = 'x'.repeat(30 * 1024 * 1024);"
                            "for (let i = 0; i < 4; ++i) await chrome.storage.local.set({['part' + i]: part + i});"
                            "return 'stored';",
                            std::chrono::minutes(5));
        // The same keys as in cases, so the medians print in the order the cases ran.
        std::map<std::string, std::vector<double>> seconds, pauses;
        for (int round = 0; round < rounds; ++round)
            for (const auto& [name, body] : cases) {
                auto measured = measure(page, body);
                // Skipping two characters drops the sorting digit and its space: "1 message"
                // prints as "message".
                std::printf("%s (%d MiB): %.2f s, longest pause %.0f ms, answer %s\n", name.c_str() + 2, mebibytes,
                            measured.seconds, measured.longestPauseMs, measured.answer.c_str());
                seconds[name].push_back(measured.seconds);
                pauses[name].push_back(measured.longestPauseMs);
            }
        std::printf("medians over %d rounds:\n", rounds);
        for (const auto& [name, values] : seconds)
            std::printf("  %s: %.2f s, longest pause %.0f ms\n", name.c_str() + 2, median(values),
                        median(pauses[name]));
        gtk_window_destroy(GTK_WINDOW(window));
        g_object_unref(page);
    }
    // The engine was built on this session, so the session is released only after the block above
    // has destroyed the engine.
    g_object_unref(session);
    // With an error code the removal reports failure without throwing, so a leftover file does not
    // end a finished run with an exception.
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    return 0;
}
