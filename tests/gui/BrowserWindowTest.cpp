#include <gtest/gtest.h>
#include <gtkmm/windowcontrols.h>
#include <gtkmm/windowhandle.h>

#include <vector>

#include "gui/BrowserWindowFixture.h"
#include "gui/LocalServer.h"
#include "gui/MainLoop.h"
#include "gui/WidgetSearch.h"
#include "web/FindBar.h"
#include "window/SidebarWidth.h"

namespace korvalin::guitest {
namespace {

using namespace korvalin::storetest;

TEST_F(BrowserWindowTest, ShowsTheSidebarBesideThePageAreaAndSwitchesTabs) {
    open();
    UUID first = browser->openTab(url("https://one.example/"));
    UUID second = browser->openTab(url("https://two.example/"));
    auto& window = makeRealWindow();
    int width = 0, height = 0;
    window.window().get_default_size(width, height);
    EXPECT_EQ(width, 1280);
    EXPECT_EQ(height, 820);
    ASSERT_TRUE(runUntil([&] { return window.webContent().panes().contains(second); }));

    // The page area follows a tab shown from the sidebar's list.
    // The window's overlay holds the banner strip above the split of sidebar and page area.
    auto* sidebar = dynamic_cast<SidebarView*>(
        window.window().get_child()->get_first_child()->get_last_child()->get_first_child());
    ASSERT_NE(sidebar, nullptr);
    ASSERT_TRUE(runUntil([&] { return sidebar->tabRow(first) && sidebar->tabRow(second); }));
    sidebar->click(first, false);
    ASSERT_TRUE(runUntil([&] { return window.webContent().panes().contains(first); }));
    EXPECT_GE(sidebar->get_width(), 200);
    EXPECT_LE(sidebar->get_width(), 400);
}

TEST_F(BrowserWindowTest, ShowsTheVisibleTabsPageAndBringsTheSidebarBackForItsPrompt) {
    LocalServer server(std::map<std::string, Resource>{{"/", {"<html><head><title>Hello</title></head></html>"}}});
    open();
    UUID tab = browser->openTab(*URL::parse(server.url("/")));
    auto& window = makeRealWindow();
    ASSERT_TRUE(runUntil([&] { return browser->tab(tab)->pageTitle == "Hello"; }));
    ASSERT_TRUE(window.webContent().panes().contains(tab));
    EXPECT_TRUE(WEBKIT_IS_WEB_VIEW(window.webContent().panes().at(tab)->webView()));
    EXPECT_EQ(server.requestCount("/"), 1);

    window.toggleSidebarVisibility();
    window.permissionRequests().decide({SitePermission::camera}, tab, "127.0.0.1", [](auto) {});
    EXPECT_TRUE(runUntil([&] { return !window.isSidebarCollapsed(); }));
}

// The page is asked for before the window is shown, so the web process starts
// while GTK sets up rendering; later changes come a main-loop turn later.
TEST_F(BrowserWindowTest, TheVisibleTabsPageStartsLoadingBeforeTheWindowIsShown) {
    LocalServer server(std::map<std::string, Resource>{{"/", {"<html><head><title>Hello</title></head></html>"}}});
    open();
    UUID tab = browser->openTab(*URL::parse(server.url("/")));
    auto& window = makeHiddenWindow();
    std::optional<std::string> uriWhenShown;
    window.window().signal_show().connect([&] {
        auto pane = window.webContent().panes().find(tab);
        if (pane == window.webContent().panes().end()) return;
        const char* uri = webkit_web_view_get_uri(WEBKIT_WEB_VIEW(pane->second->webView()));
        uriWhenShown = uri ? uri : "";
    });
    window.show();
    EXPECT_EQ(uriWhenShown, server.url("/"));
    ASSERT_TRUE(runUntil([&] { return browser->tab(tab)->pageTitle == "Hello"; }));

    UUID other = browser->openTab(url("https://two.example/"));
    EXPECT_FALSE(window.webContent().panes().contains(other));
    EXPECT_TRUE(runUntil([&] { return window.webContent().panes().contains(other); }));
}

// No title bar: the sidebar and the page reach the window's top edge, the
// sidebar's top row moves the window and holds its buttons, and they go
// with the sidebar when it collapses.
TEST_F(BrowserWindowTest, TheSidebarsTopRowServesAsTheTitleBar) {
    open();
    auto& window = makeRealWindow();
    EXPECT_EQ(window.window().get_title(), "Korvalin");
    Gtk::Widget* titleBar = window.window().get_titlebar();
    EXPECT_TRUE(titleBar == nullptr || !titleBar->get_visible());
    SidebarView* sidebar = &window.sidebar();
    ASSERT_NE(sidebar, nullptr);
    ASSERT_TRUE(runUntil([&] { return sidebar->get_height() > 0 && window.webContent().view().get_height() > 0; }));
    double x = 0, top = -1, pageTop = -1;
    sidebar->translate_coordinates(*window.window().get_child(), 0, 0, x, top);
    window.webContent().view().translate_coordinates(*window.window().get_child(), 0, 0, x, pageTop);
    EXPECT_EQ(top, 0);
    EXPECT_EQ(pageTop, 0);
    EXPECT_EQ(window.window().get_child()->get_height(), window.window().get_height()) << "no strip above";

    auto handles = findWidgets<Gtk::WindowHandle>(*sidebar);
    ASSERT_EQ(handles.size(), 1u);
    auto controls = findWidgets<Gtk::WindowControls>(*handles[0]);
    ASSERT_EQ(controls.size(), 2u);
    EXPECT_EQ(controls[0]->get_side(), Gtk::PackType::START);
    EXPECT_EQ(controls[1]->get_side(), Gtk::PackType::END);

    window.toggleSidebarVisibility();
    EXPECT_TRUE(window.isSidebarCollapsed());
    EXPECT_FALSE(controls[1]->is_drawable()) << "the buttons hide with the sidebar";
    window.revealSidebarForPrompt();
    EXPECT_FALSE(window.isSidebarCollapsed());
    ASSERT_TRUE(runUntil([&] { return controls[1]->is_drawable(); }));
}

TEST_F(BrowserWindowTest, APrivateWindowClosesWhenItsLastUnpinnedTabGoes) {
    openPrivate();
    auto& window = makeRealWindow();
    ASSERT_TRUE(runUntil([&] { return window.window().get_visible(); }));
    UUID tab = browser->openTab(url("https://one.example/"));
    EXPECT_TRUE(window.window().get_visible());  // an empty window that gains a tab stays
    browser->closeTab(tab);
    EXPECT_FALSE(window.window().get_visible());
    window.didClosePrivateWindow();
}

// The find bar, opened with Ctrl+F, lies inside the page area with all its
// controls, at 600 pixels wide and at the narrowest window the browser allows:
// never over the sidebar's top row and its window buttons.
TEST_F(BrowserWindowTest, TheFindBarFitsThePageAreaOfANarrowWindow) {
    open();
    browser->openTab(url("about:blank"));
    for (int width : {600, 1}) {
        SCOPED_TRACE("asked for " + std::to_string(width) + " pixels");
        makeHiddenWindow();
        Gtk::Window& window = controller->window();
        window.set_default_size(width, 800);
        controller->show();
        Gtk::Widget& area = controller->webContent().view();
        ASSERT_TRUE(runUntil([&] { return controller->webContent().focusedFinder() && area.get_width() > 0; }));
        controller->webContent().focusedFinder()->show();
        FindBar* bar = nullptr;
        ASSERT_TRUE(
            runUntil([&] { return (bar = findWidget<FindBar>(area)) && bar->get_mapped() && bar->get_width() > 0; }));
        // Every part within the page area's left and right edges, once laid out at the window's size.
        auto outside = [&] {
            const graphene_rect_t page = boundsIn(GTK_WIDGET(area.gobj()), GTK_WIDGET(window.gobj()));
            std::vector<GtkWidget*> parts{GTK_WIDGET(bar->gobj()), GTK_WIDGET(buttonShowing(*bar, "Done")->gobj()),
                                          findWidget(GTK_WIDGET(bar->gobj()), [](GtkWidget* w) { return GTK_IS_ENTRY(w); })};
            std::string found;
            for (GtkWidget* part : parts) {
                const graphene_rect_t bounds = boundsIn(part, GTK_WIDGET(window.gobj()));
                if (bounds.origin.x < page.origin.x ||
                    bounds.origin.x + bounds.size.width > page.origin.x + page.size.width)
                    found += std::string(G_OBJECT_TYPE_NAME(part)) + " at " + std::to_string(bounds.origin.x) + "+" +
                             std::to_string(bounds.size.width) + " ";
            }
            return found.empty() ? found : found + "in a page area at " + std::to_string(page.origin.x) + "+" +
                                               std::to_string(page.size.width);
        };
        EXPECT_TRUE(runUntil([&] { return outside().empty(); }, std::chrono::seconds(10))) << outside();
        if (width == 1) {
            EXPECT_LE(window.get_width(), SidebarWidth::minimum + SidebarWidth::pageMinimum + 20)
                << "not the narrowest";
        }
        controller.reset();
    }
}

}  // namespace
}  // namespace korvalin::guitest
