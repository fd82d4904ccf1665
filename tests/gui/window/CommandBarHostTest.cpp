/*
 * Drives a CommandBarHost on a bare window, with an overlay and a plain box in place of the full
 * browser window. One test opens an address in a new tab, the other loads one in the focused tab.
 * The host changes the browser's tabs, but the box shows a page only after showVisibleTab() has
 * put the cached web view there, so the tests call it before they wait for a title.
 */
#include <gtest/gtest.h>
#include <gtkmm/init.h>

#include <filesystem>
#include <memory>

#include "gui/LocalServer.h"
#include "gui/MainLoop.h"
#include "platform/FaviconLoader.h"
#include "support/StoreFixture.h"
#include "web/SitePermissionRequests.h"
#include "web/WebViewCache.h"
#include "window/CommandBarHost.h"

namespace korvalin::guitest {
namespace {

using namespace korvalin::fixtures;

// gtkmm's wrappers must be set up before the first widget is made; doing it
// again is harmless.
struct GtkmmReady {
    GtkmmReady() { Gtk::init_gtkmm_internals(); }
};

class CommandBarHostTest : public storetest::StoreTest {
protected:
    CommandBarHostTest() {
        Profile home{UUID::random(), "Default", true};
        Space space{.id = UUID::random(), .name = "A", .profileID = home.id};
        space.unpinnedItems = {tabItem(existing)};
        space.visibleItemID = existing.id;
        seed({home}, makeState(space));
        open();
        requests = std::make_unique<SitePermissionRequests>(*browser);
        cache = std::make_unique<WebViewCache>(
            *browser, [](WebKitDownload*) {}, *requests, AppPaths::under(folder / "App"));
        overlay.set_child(pageArea);
        window.set_child(overlay);
        window.set_default_size(1000, 700);
        window.present();
        host = std::make_unique<CommandBarHost>(overlay, *browser, *cache, std::make_shared<FaviconLoader>());
    }
    // The host goes first because it was given the cache, and the cache before the requests it was
    // given. Left to member order, the window, overlay and page area would be destroyed before the
    // cache.
    ~CommandBarHostTest() override {
        host.reset();
        cache.reset();
        requests.reset();
    }

    // Stands in for the page area: shows the visible tab's web view.
    WebKitWebView* showVisibleTab() {
        std::optional<Tab> tab = browser->focusedTab();
        if (!tab) return nullptr;
        // The local reference ends with this method; the box holds its own, so the returned
        // pointer stays valid while the view remains in the box.
        GObjectRef<WebKitWebView> view = cache->webView(*tab);
        while (Gtk::Widget* child = pageArea.get_first_child()) pageArea.remove(*child);
        gtk_box_append(pageArea.gobj(), GTK_WIDGET(view.get()));
        gtk_widget_set_hexpand(GTK_WIDGET(view.get()), true);
        gtk_widget_set_vexpand(GTK_WIDGET(view.get()), true);
        return view.get();
    }

    static bool hasTitle(WebKitWebView* view, const std::string& title) {
        // The title is null until the page has one, so it is tested before the comparison.
        const char* shown = webkit_web_view_get_title(view);
        return shown && title == shown;
    }

    // Declared before the widgets, since members are built in declaration order and gtkmm must be
    // ready for them.
    GtkmmReady gtkmm;
    Tab existing = makeTab("https://existing.example/");
    std::unique_ptr<SitePermissionRequests> requests;
    std::unique_ptr<WebViewCache> cache;
    Gtk::Window window;
    Gtk::Overlay overlay;
    Gtk::Box pageArea;
    std::unique_ptr<CommandBarHost> host;
};

TEST_F(CommandBarHostTest, TypingAnAddressOpensANewTabOnTopWhosePageLoads) {
    LocalServer server(
        std::map<std::string, Resource>{{"/", {"<html><head><title>Served</title></head><body>Hi</body></html>"}}});
    host->newTab();
    CommandBarView* bar = host->commandBar();
    ASSERT_NE(bar, nullptr);
    // The focus may sit on a widget inside the field, so the state that covers descendants is
    // tested.
    ASSERT_TRUE(runUntil([&] {
        return (bar->field().get_state_flags() & Gtk::StateFlags::FOCUS_WITHIN) == Gtk::StateFlags::FOCUS_WITHIN;
    }));
    EXPECT_EQ(bar->field().get_text().raw(), "");

    bar->field().set_text(server.url("/"));
    g_signal_emit_by_name(bar->field().gobj(), "activate");  // Return
    // No wait here: the bar must be gone by the time the signal returns, so its pointer is not
    // used again.
    EXPECT_EQ(host->commandBar(), nullptr);

    const SidebarItem& top = browser->activeSpace().unpinnedItems.front();
    ASSERT_TRUE(top.asTab());
    EXPECT_NE(top.id(), existing.id);
    EXPECT_EQ(top.asTab()->url.absoluteString(), server.url("/"));
    EXPECT_EQ(browser->activeSpace().visibleItemID, top.id());

    WebKitWebView* view = showVisibleTab();
    ASSERT_TRUE(runUntil([&] { return hasTitle(view, "Served"); }));
    EXPECT_EQ(server.requestCount("/"), 1);
    // The view's title reaches the browser's tab separately, hence a second wait.
    ASSERT_TRUE(runUntil([&] { return browser->focusedTab()->pageTitle == "Served"; }));
}

TEST_F(CommandBarHostTest, TheBarForTheFocusedTabLoadsTheChoiceInThatTab) {
    LocalServer server(
        std::map<std::string, Resource>{{"/first", {"<html><head><title>First</title></head></html>"}},
                                        {"/second", {"<html><head><title>Second</title></head></html>"}}});
    UUID id = browser->openTab(*URL::parse(server.url("/first")));
    WebKitWebView* view = showVisibleTab();
    ASSERT_TRUE(runUntil([&] { return hasTitle(view, "First"); }));

    host->showCommandBar();
    CommandBarView* bar = host->commandBar();
    ASSERT_NE(bar, nullptr);
    // Unlike the bar of newTab(), this one starts with the tab's address.
    EXPECT_EQ(bar->field().get_text().raw(), server.url("/first"));
    ASSERT_EQ(bar->model().picks().size(), 1u);

    // A second bar replaces the first one.
    host->showCommandBar();
    EXPECT_NE(host->commandBar(), nullptr);
    EXPECT_EQ(overlay.observe_children()->get_n_items(), 2u);  // the page area and one bar

    // The host is asked for its bar again, because the earlier pointer belongs to the replaced
    // one.
    host->commandBar()->field().set_text(server.url("/second"));
    g_signal_emit_by_name(host->commandBar()->field().gobj(), "activate");  // Return
    // This is still the view that showed the first page, so the load happened in place.
    ASSERT_TRUE(runUntil([&] { return hasTitle(view, "Second"); }));
    ASSERT_TRUE(runUntil([&] { return browser->tab(id)->url.absoluteString() == server.url("/second"); }));
    // The seeded tab and the one opened here; a choice that opened a new tab would make three.
    EXPECT_EQ(browser->activeSpace().unpinnedItems.size(), 2u);
}

}  // namespace
}  // namespace korvalin::guitest
