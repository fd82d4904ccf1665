/*
 * Runs a real browser window against a local server to check what a user and an extension see when
 * the extension's rule blocks a clicked link. The extension is installed and its package written
 * to disk before the window is made. The test then waits for the rules, the background script and
 * the page, in that order, because a click made too early would prove nothing. After the click it
 * checks the error page, the tab's address and the server's request count. A second load then
 * marks the point up to which the extension's recorded events can be judged, and the history is
 * read last.
 */
#include <gtest/gtest.h>

#include <cstdio>

#include "extensions/WebExtensions.h"
#include "extensions/engine/WebKitContext.h"
#include "extensions/engine/WebKitController.h"
#include "gui/BrowserWindowFixture.h"
#include "gui/LocalServer.h"
#include "gui/MainLoop.h"
#include "gui/PageScript.h"
#include "gui/PointerClicks.h"
#include "storage/ProfileDatabase.h"
#include "support/ExtensionPackages.h"

namespace korvalin::guitest {
namespace {

// A page the user leaves by a link that an installed extension's rule blocks:
// the tab says so on the error page instead of staying silently where it was.
TEST_F(BrowserWindowTest, APageBlockedByAnExtensionsRuleShowsTheErrorPageAndKeepsItsAddress) {
    // The blocked page really exists here, so if the rule failed the tab would show "Reached" and
    // the request count would rise.
    LocalServer server(std::map<std::string, Resource>{
        {"/", {"<html><head><title>Start</title></head><body><a id=go href=/blocked>Go</a></body></html>"}},
        {"/blocked", {"<html><head><title>Reached</title></head><body>Reached</body></html>"}}});
    open();
    const UUID tab = browser->openTab(*URL::parse(server.url("/")));
    const UUID profileID = browser->activeSpace().profileID;
    const UUID id = *browser->installExtension(
        "Blocker", profileID,
        {Extension::Permission::named("declarativeNetRequest"), Extension::Permission::named("webNavigation")},
        std::nullopt);
    // The folder is named by the id that the install returned, so the package can only be written
    // after it. The rule's filter matches "/blocked" but neither "/" nor the later "/?after".
    // Events record path plus query, which keeps those last two apart.
    testing::writePackage(AppPaths::under(folder / "App").dataFolder / "Extensions" / id.string(),
                          {{"manifest.json", R"({"manifest_version": 3, "name": "Blocker", "version": "1",
                              "permissions": ["declarativeNetRequest", "webNavigation"],
                              "background": {"service_worker": "bg.js"},
                              "declarative_net_request": {"rule_resources": [
                                {"id": "main", "enabled": true, "path": "rules.json"}]}})"},
                           // What the extension hears of the tab's loads.
                           {"bg.js", R"(self.events = [];
for (const name of ["onBeforeNavigate", "onCommitted", "onCompleted", "onErrorOccurred"])
  chrome.webNavigation[name].addListener((d) => {
    const url = new URL(d.url);
    events.push([name, url.pathname + url.search, d.error ? "error" : ""].join(" ").trim());
  });
self.statuses = [];
chrome.tabs.onUpdated.addListener((id, info) => { if (info.status) statuses.push(info.status); });)"},
                           {"rules.json", R"([{"id": 1, "action": {"type": "block"},
                              "condition": {"urlFilter": "/blocked", "resourceTypes": ["main_frame"]}}])"}});
    auto& window = makeRealWindow();
    auto* controller = dynamic_cast<WebKitController*>(&window.extensions().controller(*browser->profile(profileID)));
    ASSERT_NE(controller, nullptr);
    ASSERT_TRUE(runUntil([&] { return controller->netRequestFilters().identifiers().count(id.string()) > 0; },
                         std::chrono::seconds(60)))
        << "the extension's rules never reached the engine";

    // Its background listens before the user leaves the page.
    auto context = std::dynamic_pointer_cast<WebKitContext>(controller->contexts().at(0));
    ASSERT_TRUE(context);
    // One run of bg.js creates the array and adds its listeners, so once an outside script sees
    // the array, the listeners are in place too.
    ASSERT_TRUE(runUntil([&] {
        return context->backgroundView() &&
               scriptText(context->backgroundView(), "return String(Array.isArray(self.events));", std::chrono::seconds(5)) == "true";
    }, std::chrono::seconds(40)));
    WebKitWebView* view = WEBKIT_WEB_VIEW(window.webContent().panes().at(tab)->webView());
    ASSERT_TRUE(runUntil([&] { return browser->tab(tab)->pageTitle == "Start" && pageIsComplete(view); },
                         std::chrono::seconds(40)));
    // The click goes to a point in the widget, so the view must be on screen and have a size
    // first.
    ASSERT_TRUE(runUntil(
        [&] { return gtk_widget_get_mapped(GTK_WIDGET(view)) && gtk_widget_get_width(GTK_WIDGET(view)) > 0; }));
    // Gives the link's centre as two numbers with a space between: left 8, width 20, top 10 and
    // height 18 give "18 19".
    const std::string where = pageResult(view,
                                         "const r = document.getElementById('go').getBoundingClientRect();"
                                         "return (r.left + r.width / 2) + ' ' + (r.top + r.height / 2);");
    double x = 0, y = 0;
    ASSERT_EQ(std::sscanf(where.c_str(), "%lf %lf", &x, &y), 2) << where;
    // Drops the statuses of the start page's load, so the final count covers just the blocked load
    // and the one after it. The events are not cleared, so they are searched rather than compared
    // whole.
    scriptText(context->backgroundView(), "self.statuses = []; return 0;", std::chrono::seconds(5));
    ASSERT_TRUE(clickAt(GTK_WIDGET(view), x, y));

    const URL blocked = *URL::parse(server.url("/blocked"));
    // Gives an empty string while the element is absent, so the poll below can keep asking as the
    // old page gives way to the error page.
    auto text = [&](const char* element) {
        return pageResult(
            view, std::string("const e = document.getElementById('") + element + "'); return e ? e.textContent : '';");
    };
    ASSERT_TRUE(runUntil([&] { return text("heading") == "An Extension Blocked This Page"; }, std::chrono::seconds(40)))
        << pageText(view);
    EXPECT_EQ(text("address"), blocked.absoluteString());
    EXPECT_EQ(text("reload"), "Reload");
    EXPECT_EQ(browser->tab(tab)->url, blocked);
    // Zero requests shows that the load was stopped before it reached the server, not merely
    // hidden after an answer.
    EXPECT_EQ(server.requestCount("/blocked"), 0);

    // The extension hears of the blocked load as an error, and of no page completed there;
    // a load after it shows that everything before has been heard.
    webkit_web_view_load_uri(view, server.url("/?after").c_str());
    auto events = [&] {
        return scriptText(context->backgroundView(), "return self.events.join('; ');", std::chrono::seconds(5));
    };
    ASSERT_TRUE(runUntil([&] { return events().ends_with("onCompleted /?after"); }, std::chrono::seconds(40))) << events();
    auto heard = events();
    // The two entries must be neighbours in the joined list, so an event for the error page
    // between them would fail this. The two checks below search the whole list, including what
    // came before the error.
    EXPECT_NE(heard.find("onErrorOccurred /blocked error; onBeforeNavigate /?after"), std::string::npos) << heard;
    EXPECT_EQ(heard.find("onCommitted /blocked"), std::string::npos) << heard;
    EXPECT_EQ(heard.find("onCompleted /blocked"), std::string::npos) << heard;
    // Each load starts once and ends once, the blocked one with its error page.
    EXPECT_EQ(scriptText(context->backgroundView(), "return self.statuses.join(' ');", std::chrono::seconds(5)),
              "loading complete loading complete");
    // Page writes still pending would make the empty search below pass without proving anything,
    // so they are flushed first.
    browser->flushPageWrites();
    EXPECT_TRUE(ProfileDatabase::open(profileID, appFile()).searchHistoryNow("blocked", 10, now).empty())
        << "a blocked page is no visit";
}

}  // namespace
}  // namespace korvalin::guitest
