#include <gtest/gtest.h>

#include "gui/BrowserWindowFixture.h"
#include "gui/LocalServer.h"
#include "gui/MainLoop.h"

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

TEST_F(BrowserWindowTest, ToggleSidebarCollapsesAndExpandsIt) {
    open();
    auto& window = makeRealWindow();
    auto* header = dynamic_cast<Gtk::HeaderBar*>(window.window().get_titlebar());
    ASSERT_NE(header, nullptr);
    window.toggleSidebarVisibility();
    EXPECT_TRUE(window.isSidebarCollapsed());
    EXPECT_FALSE(header->get_show_title_buttons());
    window.revealSidebarForPrompt();
    EXPECT_FALSE(window.isSidebarCollapsed());
    EXPECT_TRUE(header->get_show_title_buttons());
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

}  // namespace
}  // namespace korvalin::guitest
