// The browser process's memory over many page loads in a real window: 300
// loads across 5 tabs, each tab shown in turn and moved on to its next page,
// as a user browses. Prints the resident memory of the browser process after
// the first load and after every 60, and its growth over the first load's.
// The first run is as the desktop is (a virtual X server has no touchpad or
// touchscreen, so no swipe can happen); the second stands in for such a
// device, which turns on the shown view's back/forward swipe and with it the
// engine's picture of every page left. Runs in a window, so start it under a
// display:
//     tests/gui/run-in-display build/bench/page_memory_bench [LOADS=300]

#include <gtkmm.h>
#include <gtkmm/init.h>
#include <libsoup/soup.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "base/FileURL.h"
#include "common/AppPaths.h"
#include "downloads/DownloadManager.h"
#include "downloads/Downloads.h"
#include "shell/DesktopStyle.h"
#include "store/Browser.h"
#include "web/PaneView.h"
#include "web/SwipeGestures.h"
#include "web/WebContentViewController.h"
#include "window/BrowserWindowController.h"

using namespace korvalin;

namespace {

constexpr int tabs = 5;

// A page that fills the view with colour and text, different on every load.
void serve(SoupServer*, SoupServerMessage* message, const char* path, GHashTable*, gpointer) {
    std::string n = path;
    std::string body = "<!doctype html><title>Page " + n +
                       "</title><body style=\"margin:0;background:linear-gradient(" +
                       std::to_string(n.size() * 37 % 360) + "deg,#c33,#36c)\">";
    for (int line = 0; line < 40; ++line) body += "<p>Line " + std::to_string(line) + " of page " + n + "</p>";
    soup_server_message_set_status(message, 200, nullptr);
    soup_server_message_set_response(message, "text/html", SOUP_MEMORY_COPY, body.data(), body.size());
}

bool turnUntil(const std::function<bool()>& condition, std::chrono::seconds limit = std::chrono::seconds(60)) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        g_main_context_iteration(nullptr, TRUE);
    }
    return true;
}

// The resident memory of this process (the browser process), MB.
double residentMB() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6)) / 1024;
    return 0;
}

// Loads `loads` pages across the tabs of a new window; prints the memory as it goes.
bool browse(const std::string& base, int loads, bool swipeDevice) {
    auto folder = std::filesystem::temp_directory_path() / ("korvalin-bench-" + UUID::random().string());
    std::unique_ptr<Browser> browser =
        Browser::open(folder / "Data" / "app.sqlite", systemClock(), Logger(Logger::Sink{}));
    std::vector<UUID> opened;
    for (int n = 0; n < tabs; ++n) opened.push_back(browser->openTab(*URL::parse(base + "tab" + std::to_string(n))));
    std::filesystem::create_directories(folder / "Downloads");
    Downloads downloads(fileURL(folder / "Downloads"));
    DownloadManager downloadManager(downloads);
    auto controller = std::make_unique<BrowserWindowController>(
        *browser, downloadManager, AppPaths::under(folder / "App"), Logger(Logger::Sink{}));
    controller->swipeGestures().assumeSwipeDevice(swipeDevice);
    controller->show();
    std::printf("%s:\n", swipeDevice ? "with a touchpad or touchscreen (the shown view can swipe)"
                                     : "as the desktop is (no device to swipe with)");
    double first = 0;
    bool ok = true;
    for (int load = 0; load < loads && ok; ++load) {
        const UUID& tab = opened[static_cast<std::size_t>(load % tabs)];
        browser->showTab(tab);
        auto& panes = controller->webContent().panes();
        ok = turnUntil([&] {
            auto pane = panes.find(tab);
            return pane != panes.end() && gtk_widget_get_mapped(pane->second->webView());
        });
        if (!ok) break;
        auto* view = WEBKIT_WEB_VIEW(panes.at(tab)->webView());
        bool finished = false;
        gulong handler = g_signal_connect(view, "load-changed",
                                          G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer done) {
                                              if (event == WEBKIT_LOAD_FINISHED) *static_cast<bool*>(done) = true;
                                          }),
                                          &finished);
        webkit_web_view_load_uri(view, (base + "page" + std::to_string(load)).c_str());
        ok = turnUntil([&] { return finished; });
        g_signal_handler_disconnect(view, handler);
        // The page is drawn before the next one leaves it.
        for (int i = 0; i < 20; ++i) g_main_context_iteration(nullptr, FALSE);
        if (load == 0) first = residentMB();
        if (load == 0 || (load + 1) % 60 == 0)
            std::printf("  after %3d loads: %7.1f MB (%+.1f MB over the first load)\n", load + 1, residentMB(),
                        residentMB() - first);
        std::fflush(stdout);
    }
    if (!ok) std::printf("  a load did not finish\n");
    controller.reset();
    browser.reset();
    std::filesystem::remove_all(folder);
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    int loads = argc > 1 ? std::atoi(argv[1]) : 300;
    gtk_init();
    Gtk::init_gtkmm_internals();
    adoptDesktopStyle();
    SoupServer* server = soup_server_new(nullptr, nullptr);
    soup_server_add_handler(server, nullptr, serve, nullptr, nullptr);
    soup_server_listen_local(server, 0, SOUP_SERVER_LISTEN_IPV4_ONLY, nullptr);
    GSList* uris = soup_server_get_uris(server);
    char* address = g_uri_to_string(static_cast<GUri*>(uris->data));
    std::string base = address;
    g_free(address);
    g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
    bool ok = browse(base, loads, false) && browse(base, loads, true);
    g_object_unref(server);
    return ok ? 0 : 1;
}
