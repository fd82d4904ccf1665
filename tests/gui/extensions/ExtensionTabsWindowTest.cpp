#include <gtest/gtest.h>

#include <set>

#include "base/AsciiCase.h"
#include "extensions/WebExtensions.h"
#include "extensions/engine/WebKitContext.h"
#include "extensions/engine/WebKitController.h"
#include "gui/BrowserWindowFixture.h"
#include "gui/LocalServer.h"
#include "gui/MainLoop.h"
#include "gui/PageScript.h"
#include "gui/PointerClicks.h"
#include "support/ExtensionPackages.h"
#include "window/CommandBarHost.h"
#include "window/CommandBarView.h"

namespace korvalin::guitest {
namespace {

// An extension with a rule that blocks "/blocked", a content script that marks
// the local server's pages, an options page that says whether it has the
// extension's API, and a background to drive `chrome.*` from.
class ExtensionTabsWindowTest : public BrowserWindowTest {
protected:
    void SetUp() override {
        BrowserWindowTest::SetUp();
        server.set("/marked", {"<!doctype html><title>Marked</title><p>A page"});
        server.set("/blocked", {"<!doctype html><title>Reached</title><p>Reached"});
        open();
        webTab = browser->openTab(*URL::parse(server.url("/")));
        profileID = browser->activeSpace().profileID;
        id = *browser->installExtension(
            "Switcher", profileID,
            {Extension::Permission::named("declarativeNetRequest"), Extension::Permission::named("tabs"),
             Extension::Permission::sites("http://127.0.0.1/*")},
            std::nullopt);
        testing::writePackage(
            AppPaths::under(folder / "App").dataFolder / "Extensions" / id.string(),
            {{"manifest.json", R"({"manifest_version": 3, "name": "Switcher", "version": "1",
                 "permissions": ["declarativeNetRequest", "tabs"], "host_permissions": ["http://127.0.0.1/*"],
                 "background": {"service_worker": "bg.js"}, "options_page": "options.html",
                 "content_scripts": [{"matches": ["http://127.0.0.1/*"], "js": ["mark.js"], "run_at": "document_end"}],
                 "declarative_net_request": {"rule_resources": [
                   {"id": "main", "enabled": true, "path": "rules.json"}]}})"},
             {"bg.js", "self.ready = true;"},
             {"mark.js", "document.documentElement.dataset.marked = 'yes';"},
             {"options.html", "<!doctype html><title>Options</title><a id=out href='" + server.url("/marked") +
                                  "'>out</a><script src=options.js></script>"},
             {"options.js", "document.documentElement.dataset.api = typeof chrome.runtime.getURL;"},
             {"rules.json", R"([{"id": 1, "action": {"type": "block"},
                 "condition": {"urlFilter": "/blocked", "resourceTypes": ["main_frame"]}}])"}});
        optionsPage = "webkit-extension://" + asciiLowercase(id.string()) + "/options.html";
    }

    // The window, once the extension's rules are in the engine and its background runs.
    BrowserWindowController& makeWindow() {
        auto& window = makeRealWindow();
        auto* controller =
            dynamic_cast<WebKitController*>(&window.extensions().controller(*browser->profile(profileID)));
        EXPECT_NE(controller, nullptr);
        if (!controller) return window;
        EXPECT_TRUE(runUntil([&] { return controller->netRequestFilters().identifiers().count(id.string()) > 0; },
                             std::chrono::seconds(60)))
            << "the extension's rules never reached the engine";
        context = std::dynamic_pointer_cast<WebKitContext>(controller->contexts().at(0));
        EXPECT_TRUE(runUntil(
            [&] {
                return context->backgroundView() && scriptText(context->backgroundView(), "return String(self.ready);",
                                                               std::chrono::seconds(5)) == "true";
            },
            std::chrono::seconds(40)));
        return window;
    }

    // What the background's script answers.
    std::string inBackground(const std::string& body) {
        return scriptText(context->backgroundView(), body, std::chrono::seconds(20));
    }

    // The view the page area shows for the tab, none while it shows none.
    WebKitWebView* shownView(BrowserWindowController& window, const UUID& tab) {
        auto pane = window.webContent().panes().find(tab);
        return pane == window.webContent().panes().end() ? nullptr : WEBKIT_WEB_VIEW(pane->second->webView());
    }

    // Whether the tab shows `address`, loaded, and its root element's data `key` is `value`.
    bool shows(BrowserWindowController& window, const UUID& tab, const std::string& address, const char* key,
               const std::string& value) {
        WebKitWebView* view = shownView(window, tab);
        return view && pageIsComplete(view, address, std::chrono::seconds(5)) &&
               scriptText(view, std::string("return String(document.documentElement.dataset.") + key + ");",
                          std::chrono::seconds(5)) == value;
    }

    // Opens the extension's options page as the extension asks, and answers its tab once it shows the page.
    std::optional<UUID> openOptionsPage(BrowserWindowController& window) {
        std::optional<UUID> before = browser->focusedTab() ? std::optional(browser->focusedTab()->id) : std::nullopt;
        if (inBackground("await chrome.runtime.openOptionsPage(); return 'opened';") != "opened") return std::nullopt;
        if (!runUntil([&] { return browser->focusedTab() && browser->focusedTab()->id != before; },
                      std::chrono::seconds(20)))
            return std::nullopt;
        UUID tab = browser->focusedTab()->id;
        if (!runUntil([&] { return shows(window, tab, optionsPage, "api", "function"); }, std::chrono::seconds(40)))
            return std::nullopt;
        return tab;
    }

    LocalServer server{std::map<std::string, Resource>{{"/", {"<!doctype html><title>Page</title><p>A page"}}}};
    UUID webTab;
    UUID profileID;
    UUID id;
    std::string optionsPage;
    std::shared_ptr<WebKitContext> context;
};

// A tab that shows an extension's own page is that extension's page only while
// it does: a site opened in it afterwards, by a link of the page or by the
// Command Bar, runs as any site (the extension's content scripts and rules
// reach it); a site's tab sent to the extension's page runs it as the
// extension's, with its API.
TEST_F(ExtensionTabsWindowTest, ATabTakesTheViewOfThePagesItMovesTo) {
    auto& window = makeWindow();
    ASSERT_TRUE(context);

    // A link of the options page to a site: the content script marks it.
    std::optional<UUID> options = openOptionsPage(window);
    ASSERT_TRUE(options);
    ASSERT_TRUE(clickElement(shownView(window, *options), "#out"));
    EXPECT_TRUE(runUntil([&] { return shows(window, *options, server.url("/marked"), "marked", "yes"); },
                         std::chrono::seconds(40)))
        << "the site opened from the extension's page runs without the extension's content script";

    // A page a rule blocks, typed into the Command Bar of the options page's tab: blocked.
    options = openOptionsPage(window);
    ASSERT_TRUE(options);
    window.window().activate_action("win.show-command-bar");
    CommandBarView* bar = window.commandBar().commandBar();
    ASSERT_NE(bar, nullptr);
    bar->field().set_text(server.url("/blocked"));
    g_signal_emit_by_name(bar->field().gobj(), "activate");
    auto heading = [&] {
        WebKitWebView* view = shownView(window, *options);
        return view ? scriptText(view, "const e = document.getElementById('heading'); return e ? e.textContent : '';",
                                 std::chrono::seconds(5))
                    : std::string();
    };
    EXPECT_TRUE(runUntil([&] { return heading() == "An Extension Blocked This Page"; }, std::chrono::seconds(40)))
        << pageText(shownView(window, *options));
    EXPECT_EQ(server.requestCount("/blocked"), 0);

    // The other way: a site's tab that the extension sends to its own page.
    browser->showTab(webTab);
    ASSERT_TRUE(
        runUntil([&] { return shows(window, webTab, server.url("/"), "marked", "yes"); }, std::chrono::seconds(40)));
    EXPECT_EQ(inBackground("const [tab] = await chrome.tabs.query({active: true, currentWindow: true});"
                           "return (await chrome.tabs.update(tab.id, {url: 'options.html'})).id === tab.id;"),
              "true");
    EXPECT_TRUE(
        runUntil([&] { return shows(window, webTab, optionsPage, "api", "function"); }, std::chrono::seconds(40)))
        << "the extension's page runs without the extension's API";
}

// Tabs the sidebar lists but that have not loaded yet are tabs to the
// extensions too: listed as discarded and unloaded, and heard of as they load.
TEST_F(ExtensionTabsWindowTest, TabsNotLoadedYetAreListedAndReportTheirLoad) {
    server.set("/one", {"<!doctype html><title>One</title><p>One"});
    server.set("/two", {"<!doctype html><title>Two</title><p>Two"});
    const UUID one = browser->openTab(*URL::parse(server.url("/one")));
    browser->openTab(*URL::parse(server.url("/two")));
    browser->showTab(webTab);
    auto& window = makeWindow();
    ASSERT_TRUE(context);
    ASSERT_TRUE(
        runUntil([&] { return shows(window, webTab, server.url("/"), "marked", "yes"); }, std::chrono::seconds(40)));
    EXPECT_EQ(
        inBackground("self.loads = [];"
                     "chrome.tabs.onUpdated.addListener((id, change, tab) => {"
                     "  if (change.status === 'complete') loads.push(new URL(tab.url).pathname + ' ' + tab.discarded);"
                     "});"
                     "return 'listening';"),
        "listening");
    const std::string listTabs =
        "return JSON.stringify((await chrome.tabs.query({})).map(t => [new URL(t.url).pathname, t.title, t.discarded,"
        " t.status]).sort());";
    EXPECT_EQ(inBackground(listTabs),
              R"([["/","Page",false,"complete"],["/one",null,true,"unloaded"],["/two",null,true,"unloaded"]])");

    browser->showTab(one);
    EXPECT_TRUE(
        runUntil([&] { return inBackground("return loads.join();") == "/one false"; }, std::chrono::seconds(40)))
        << inBackground("return loads.join();");
    // The engine may tell the page's title just after its load completes.
    const std::string loaded =
        R"([["/","Page",false,"complete"],["/one","One",false,"complete"],["/two",null,true,"unloaded"]])";
    EXPECT_TRUE(runUntil([&] { return inBackground(listTabs) == loaded; }, std::chrono::seconds(20)))
        << inBackground(listTabs);
}

// `tabs.update` does what it asks (shows the tab, pins it, mutes its page) or
// refuses it; it never answers as if it had done what it did not.
TEST_F(ExtensionTabsWindowTest, UpdatingATabDoesWhatItAsksOrRefuses) {
    const UUID other = browser->openTab(*URL::parse(server.url("/marked")));
    auto& window = makeWindow();
    ASSERT_TRUE(context);
    // Both tabs loaded, the first one shown.
    ASSERT_TRUE(runUntil([&] { return shows(window, other, server.url("/marked"), "marked", "yes"); },
                         std::chrono::seconds(40)));
    browser->showTab(webTab);
    ASSERT_TRUE(
        runUntil([&] { return shows(window, webTab, server.url("/"), "marked", "yes"); }, std::chrono::seconds(40)));
    auto update = [&](const std::string& path, const std::string& properties) {
        return inBackground("const tab = (await chrome.tabs.query({})).find(t => t.url === '" + server.url(path) +
                            "');"
                            "try {"
                            "  const t = await chrome.tabs.update(tab.id, " +
                            properties +
                            ");"
                            "  return [t.active, t.pinned, t.mutedInfo.muted].join();"
                            "} catch (e) { return e.message; }");
    };
    EXPECT_EQ(update("/marked", "{active: true}"), "true,false,false");
    EXPECT_EQ(browser->focusedTab()->id, other);
    EXPECT_EQ(update("/marked", "{pinned: true}"), "true,true,false");
    EXPECT_TRUE(browser->isPinned(other));
    EXPECT_EQ(update("/marked", "{pinned: false}"), "true,false,false");
    EXPECT_FALSE(browser->isPinned(other));
    EXPECT_EQ(update("/marked", "{highlighted: true, muted: true}"), "true,false,true");
    WebKitWebView* view = shownView(window, other);
    EXPECT_TRUE(webkit_web_view_get_is_muted(view));
    EXPECT_EQ(update("/", "{autoDiscardable: false}"), "Not supported");
    EXPECT_EQ(update("/", "{active: 'yes'}"), "The value of 'active' is not a boolean.");
    EXPECT_EQ(browser->focusedTab()->id, other);
}

}  // namespace
}  // namespace korvalin::guitest
