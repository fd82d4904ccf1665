#include <gtest/gtest.h>

#include <algorithm>

#include "gui/BrowserWindowFixture.h"
#include "gui/LocalServer.h"
#include "gui/MainLoop.h"
#include "window/CommandBarHost.h"
#include "window/CommandBarView.h"

namespace korvalin::guitest {
namespace {

using korvalin::fixtures::url;

// The picks the shown bar lists under `title`, once its answer has arrived.
std::vector<CommandBarPick> listedUnder(BrowserWindowController& window, const std::string& title) {
    CommandBarView* bar = window.commandBar().commandBar();
    if (!bar) return {};
    for (const CommandBarSection& section : bar->model().sections())
        if (section.title == title) return section.picks;
    return {};
}

// Opens an empty bar with the window's action and types `text` into it.
CommandBarView* typeInNewTabBar(BrowserWindowController& window, const std::string& text) {
    window.window().activate_action("win.new-tab");
    CommandBarView* bar = window.commandBar().commandBar();
    if (bar) bar->field().set_text(text);
    return bar;
}

TEST_F(BrowserWindowTest, AnAddressPickedInTheCommandBarOpensATabThatTheBarThenFinds) {
    LocalServer server(std::map<std::string, Resource>{
        {"/harbour", {"<html><head><title>Harbour Lights</title></head><body>Quay</body></html>"}}});
    open();
    UUID earlier = browser->openTab(url("https://earlier.example/"));
    auto& window = makeRealWindow();

    CommandBarView* bar = typeInNewTabBar(window, server.url("/harbour"));
    ASSERT_NE(bar, nullptr);
    g_signal_emit_by_name(bar->field().gobj(), "activate");  // Return picks the typed address
    EXPECT_EQ(window.commandBar().commandBar(), nullptr);

    const SidebarItem& top = browser->activeSpace().unpinnedItems.front();
    ASSERT_TRUE(top.asTab());
    UUID opened = top.id();
    EXPECT_NE(opened, earlier);
    EXPECT_EQ(top.asTab()->url.absoluteString(), server.url("/harbour"));
    ASSERT_TRUE(runUntil([&] { return browser->tab(opened)->pageTitle == "Harbour Lights"; }));
    EXPECT_TRUE(window.webContent().panes().contains(opened));
    EXPECT_EQ(server.requestCount("/harbour"), 1);

    // Part of the title finds the open tab.
    ASSERT_NE(typeInNewTabBar(window, "harbour lig"), nullptr);
    ASSERT_TRUE(runUntil([&] { return !listedUnder(window, "Open Tabs").empty(); }));
    std::vector<CommandBarPick> tabs = listedUnder(window, "Open Tabs");
    ASSERT_EQ(tabs.size(), 1u);
    ASSERT_TRUE(std::holds_alternative<Tab>(tabs[0].value));
    EXPECT_EQ(std::get<Tab>(tabs[0].value).id, opened);
    EXPECT_TRUE(listedUnder(window, "History").empty());  // an open page is not repeated
    window.commandBar().dismiss();

    // Once the tab is closed, the visit is found in the History by its title.
    browser->closeTab(opened);
    ASSERT_NE(typeInNewTabBar(window, "harbour lig"), nullptr);
    ASSERT_TRUE(runUntil([&] { return !listedUnder(window, "History").empty(); }));
    std::vector<CommandBarPick> visits = listedUnder(window, "History");
    ASSERT_TRUE(std::holds_alternative<HistoryEntry>(visits[0].value));
    EXPECT_EQ(std::get<HistoryEntry>(visits[0].value).url.absoluteString(), server.url("/harbour"));
    EXPECT_TRUE(listedUnder(window, "Open Tabs").empty());
}

}  // namespace
}  // namespace korvalin::guitest
