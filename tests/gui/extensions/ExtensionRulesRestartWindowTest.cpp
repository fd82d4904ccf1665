// A browser that starts again with a content blocker installed, in a real
// window: its first page is filtered from its first request, and what the
// user asks for meanwhile is what loads.
#include <gtest/gtest.h>

#include "extensions/WebExtensions.h"
#include "extensions/engine/WebKitController.h"
#include "gui/BrowserWindowFixture.h"
#include "gui/LocalServer.h"
#include "gui/MainLoop.h"
#include "gui/PageScript.h"
#include "support/ExtensionPackages.h"
#include "web/PaneView.h"
#include "window/CommandBarHost.h"
#include "window/CommandBarView.h"

// Last: the X headers they bring define names the application's headers use.
#include "gui/KeyPresses.h"

namespace korvalin::guitest {
namespace {

class ExtensionRulesRestartWindowTest : public BrowserWindowTest {
protected:
    NetRequestFilters& filtersOf(BrowserWindowController& window) {
        auto& engine = dynamic_cast<WebKitController&>(window.extensions().controller(*browser->profile(profileID)));
        return engine.netRequestFilters();
    }
    bool inPlace() { return filtersOf(*controller).identifiers().count(blocker.string()) > 0; }

    // A blocker of the ad; with `addsSessionRules`, its worker adds a rule for the session
    // as it starts, as public blockers do: the rules it last ran with are never those it starts with.
    void install(bool addsSessionRules) {
        profileID = browser->activeSpace().profileID;
        blocker = *browser->installExtension("Blocker", profileID,
                                             {Extension::Permission::named("declarativeNetRequest")}, std::nullopt);
        testing::PackageFiles files{
            {"manifest.json", std::string(R"({"manifest_version": 3, "name": "Blocker", "version": "1",
                "permissions": ["declarativeNetRequest"],)") +
                                  (addsSessionRules ? R"("background": {"service_worker": "bg.js"},)" : "") +
                                  R"("declarative_net_request": {"rule_resources": [
                {"id": "main", "enabled": true, "path": "rules.json"}]}})"},
            {"rules.json", R"([{"id": 1, "action": {"type": "block"},
                "condition": {"urlFilter": "/ad.svg", "resourceTypes": ["image"]}}])"},
            {"bg.js", R"(chrome.declarativeNetRequest.updateSessionRules({addRules: [{id: 2, action: {type: "block"},
                condition: {urlFilter: "/tracker.svg", resourceTypes: ["image"]}}]});)"}};
        testing::writePackage(AppPaths::under(folder / "App").dataFolder / "Extensions" / blocker.string(), files);
    }

    // The browser's first run with the tab on its page, until the blocker's rules are in place.
    void runOnce(bool addsSessionRules) {
        open();
        tab = browser->openTab(*URL::parse(server.url("/")));
        install(addsSessionRules);
        makeRealWindow();
        ASSERT_TRUE(runUntil([&] { return inPlace(); }, std::chrono::seconds(60)))
            << "the rules never reached the engine";
        ASSERT_TRUE(runUntil([&] { return browser->tab(tab)->pageTitle == "Start"; }, std::chrono::seconds(40)));
    }

    // The widths of the page's images once it has loaded in the tab's view (0 for blocked).
    std::string imageWidths(const std::string& path) {
        auto* view = WEBKIT_WEB_VIEW(controller->webContent().panes().at(tab)->webView());
        webkit_web_view_load_uri(view, server.url(path).c_str());
        if (!runUntil([&] { return pageIsComplete(view, server.url(path)); }, std::chrono::seconds(30))) return "";
        return pageResult(view, "return [...document.images].map((i) => i.naturalWidth).join();");
    }

    // Ends the window and the store and starts them again over the same folders, with a
    // store of filters that takes seconds for each look-up; the page area shows the tab.
    WebKitWebView* restart(std::chrono::milliseconds lookUp) {
        controller.reset();
        open();
        makeHiddenWindow();
        filtersOf(*controller).delayLookUps(lookUp);
        controller->show();
        EXPECT_TRUE(runUntil([&] { return controller->webContent().panes().count(tab) > 0; }));
        return controller->webContent().panes().count(tab) > 0
                   ? WEBKIT_WEB_VIEW(controller->webContent().panes().at(tab)->webView())
                   : nullptr;
    }

    LocalServer server{std::map<std::string, Resource>{
        {"/", {"<!doctype html><title>Start</title><img id=ad src=/ad.svg>"}},
        {"/typed", {"<!doctype html><title>Typed</title>"}},
        {"/tracked", {"<!doctype html><title>Tracked</title><img src=/tracker.svg>"}},
        {"/tracker.svg", {"<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"4\" height=\"2\"/>", "image/svg+xml"}},
        {"/ad.svg", {"<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"4\" height=\"2\"/>", "image/svg+xml"}}}};
    UUID profileID;
    UUID blocker;
    UUID tab;
};

TEST_F(ExtensionRulesRestartWindowTest, TheFirstPageAfterARestartWaitsForTheBlockersStoredFilters) {
    runOnce(true);
    // Its worker's rule of the session joins the others; the tab goes back to its page.
    int round = 0;
    ASSERT_TRUE(
        runUntil([&] { return imageWidths("/tracked?" + std::to_string(++round)) == "0"; }, std::chrono::seconds(60)));
    ASSERT_EQ(imageWidths("/"), "0");
    const int before = server.requestCount("/ad.svg");

    // Longer than the page would take to load without waiting, on a busy machine too.
    WebKitWebView* view = restart(std::chrono::seconds(15));
    ASSERT_TRUE(view);
    ASSERT_TRUE(runUntil([&] { return pageIsComplete(view, server.url("/")); }, std::chrono::seconds(60)));
    EXPECT_TRUE(inPlace());
    EXPECT_EQ(pageResult(view, "return String(document.getElementById('ad').naturalWidth);"), "0");
    EXPECT_EQ(server.requestCount("/ad.svg"), before) << "the first page loaded before the blocker's filters";
}

// An address typed into the restored tab while its first page waits for the rules is the one
// that loads, once they are in; the tab's old page never does.
TEST_F(ExtensionRulesRestartWindowTest, AnAddressTypedAtStartIsTheOneTheRestoredTabLoads) {
    runOnce(false);
    const int before = server.requestCount("/");

    WebKitWebView* view = restart(std::chrono::seconds(10));
    ASSERT_TRUE(view);
    controller->window().activate_action("win.show-command-bar");  // Open Command Bar… (Ctrl+L)
    ASSERT_TRUE(runUntil([&] { return controller->commandBar().commandBar() != nullptr; }));
    controller->commandBar().commandBar()->field().set_text(server.url("/typed"));
    ASSERT_TRUE(pressKey(GTK_WINDOW(controller->window().gobj()), GDK_KEY_Return));
    ASSERT_TRUE(runUntil([&] { return controller->commandBar().commandBar() == nullptr; }));

    ASSERT_TRUE(runUntil([&] { return filtersOf(*controller).restored().count(blocker.string()) > 0; },
                         std::chrono::seconds(60)));
    ASSERT_TRUE(runUntil([&] { return !webkit_web_view_is_loading(view) && webkit_web_view_get_uri(view); },
                         std::chrono::seconds(60)));
    EXPECT_EQ(std::string(webkit_web_view_get_uri(view)), server.url("/typed"));
    EXPECT_EQ(browser->tab(tab)->url.absoluteString(), server.url("/typed"));
    EXPECT_EQ(server.requestCount("/"), before) << "the tab's old page loaded";
}

}  // namespace
}  // namespace korvalin::guitest
