/*
 * Drives a real sidebar widget in a GTK window against a store on disk, and checks that the two
 * stay in step. Clicks go in through the rows, the store changes, and the rows are then read back
 * through their data. Rows appear and redraw on the main loop, so each such check first waits with
 * runUntil. The first test follows plain and Ctrl clicks on two tabs, and the second fills two
 * Spaces to see how few row widgets are made and that switching reuses them.
 */
#include <gtest/gtest.h>
#include <gtkmm/init.h>
#include <gtkmm/window.h>

#include <algorithm>
#include <set>

#include "extensions/WebExtensions.h"
#include "extensions/engine/WebKitEngine.h"
#include "gui/MainLoop.h"
#include "gui/WidgetSearch.h"
#include "model/BrowserState.h"
#include "platform/FaviconLoader.h"
#include "sidebar/SidebarView.h"
#include "sidebar/TabRow.h"
#include "storage/AppDatabase.h"
#include "support/StoreFixture.h"
#include "web/SitePermissionRequests.h"

namespace korvalin::storetest {
namespace {

using guitest::runUntil;

class SidebarViewTest : public StoreTest {
protected:
    // Gtk::Application normally does this registration. These tests build windows without one, so
    // gtkmm's wrappers for the C types have to be set up by hand.
    void SetUp() override { Gtk::init_gtkmm_internals(); }
};

TEST_F(SidebarViewTest, ClickingARowShowsItsTab) {
    Browser& store = open();
    // The tab opened last is the visible one, which is why the first row starts out not visible
    // and the address reads second.example.
    UUID first = store.openTab(url("https://first.example/"));
    UUID second = store.openTab(url("https://second.example/"));
    SitePermissionRequests requests(store);
    WebExtensions extensions(
        store, [](const Profile&) { return nullptr; }, AppPaths::under(folder / "App"),
        std::make_unique<WebKitEngine>(folder / "App", folder / "Unpacked"));
    std::vector<UUID> resets;

    Gtk::Window window;
    // The reset callback writes into `resets` by reference, so that vector is declared before the
    // window and outlives it.
    auto* sidebar = Gtk::make_managed<SidebarView>(
        store, requests, extensions, std::make_shared<FaviconLoader>(), [&](const UUID& id) { resets.push_back(id); },
        [](const std::optional<UUID>&) {});
    window.set_child(*sidebar);
    window.present();
    // Rows are made as the list lays out its lines.
    ASSERT_TRUE(runUntil([&] { return sidebar->tabRow(first) != nullptr; }));

    TabRow* row = sidebar->tabRow(first);
    EXPECT_FALSE(row->data().isVisible);
    EXPECT_EQ(sidebar->addressText(), "second.example");

    row->click(false);
    EXPECT_EQ(store.visibleItem()->id(), first);
    // The same row, redrawn from the store's change on the next turn.
    ASSERT_TRUE(runUntil([&] { return sidebar->tabRow(first) == row && row->data().isVisible; }));
    EXPECT_FALSE(sidebar->tabRow(second)->data().isVisible);
    EXPECT_EQ(sidebar->addressText(), "first.example");

    // Ctrl-click picks the clicked tab and the visible one, showing nothing.
    sidebar->tabRow(second)->click(true);
    // The count of 2 is the clicked second tab plus the first tab, which is visible. Both rows
    // carry it, while the visible item stays the first tab.
    ASSERT_TRUE(runUntil([&] { return sidebar->tabRow(second)->data().splitCount == 2; }));
    EXPECT_EQ(row->data().splitCount, 2);
    EXPECT_EQ(store.visibleItem()->id(), first);
    window.destroy();
}

// Every tab row the sidebar has made, shown or not.
std::set<TabRow*> tabRowsOf(SidebarView& sidebar) {
    // A set keeps the pointers sorted, which std::includes needs of both its ranges, and drops
    // duplicates.
    const std::vector<TabRow*> rows = guitest::findWidgets<TabRow>(sidebar);
    return {rows.begin(), rows.end()};
}

TEST_F(SidebarViewTest, ASpaceOfManyTabsMakesRowsOnlyNearTheViewAndASwitchReusesThem) {
    // Far more tabs than a 600 pixel high window can show, so one row per tab would be easy to
    // tell from a bounded number.
    constexpr int tabsPerSpace = 300;
    Profile profile{UUID::random(), "Default", true};
    BrowserState seeded;
    for (const char* name : {"One", "Two"}) {
        Space space;
        space.id = UUID::random();
        space.name = name;
        space.profileID = profile.id;
        for (int n = 0; n < tabsPerSpace; ++n) {
            Tab tab{UUID::random(), url("https://site" + std::to_string(n) + ".example/")};
            // Titles count from 0 within a Space, so index 1 of the second Space is "Two 1", the
            // title checked after the switch.
            tab.pageTitle = std::string(name) + " " + std::to_string(n);
            space.unpinnedItems.push_back(SidebarItem::tab(tab));
        }
        seeded.spaces.push_back(space);
    }
    seeded.activeSpaceID = seeded.spaces[0].id;
    {
        // The state is written before open(), so the store starts with both Spaces. The inner
        // block closes this database object before the store opens.
        AppDatabase database = AppDatabase::open(appFile());
        database.save(profile);
        database.save(seeded, std::nullopt);
    }
    Browser& store = open();
    SitePermissionRequests requests(store);
    WebExtensions extensions(
        store, [](const Profile&) { return nullptr; }, AppPaths::under(folder / "App"),
        std::make_unique<WebKitEngine>(folder / "App", folder / "Unpacked"));
    Gtk::Window window;
    window.set_default_size(300, 600);
    auto* sidebar = Gtk::make_managed<SidebarView>(
        store, requests, extensions, std::make_shared<FaviconLoader>(), [](const UUID&) {},
        [](const std::optional<UUID>&) {});
    window.set_child(*sidebar);
    window.present();

    // These refer into `seeded`, whose IDs are the ones saved, so they can be used to look up rows
    // in the sidebar.
    const ItemList& one = seeded.spaces[0].unpinnedItems;
    const ItemList& two = seeded.spaces[1].unpinnedItems;
    ASSERT_TRUE(runUntil([&] { return sidebar->tabRow(one[0].id()) != nullptr; }));
    // The first layout makes about a screenful of rows; the rest of the lines come after it.
    EXPECT_LT(tabRowsOf(*sidebar).size(), std::size_t{60});
    // Tab 100 gets its row only after the later lines are laid out, so waiting for it means the
    // row count is taken past the first screenful. The count must still be under 300, and the last
    // tab must have no row.
    ASSERT_TRUE(runUntil([&] { return sidebar->tabRow(one[100].id()) != nullptr; }));
    const std::set<TabRow*> made = tabRowsOf(*sidebar);
    EXPECT_LT(made.size(), std::size_t{tabsPerSpace});
    EXPECT_EQ(sidebar->tabRow(one.back().id()), nullptr);

    // A switch binds the rows made to the other Space's tabs; they act on those, not on the tabs they showed.
    store.switchToSpace(seeded.spaces[1].id);
    ASSERT_TRUE(runUntil([&] { return sidebar->tabRow(two[1].id()) != nullptr; }));
    EXPECT_EQ(sidebar->tabRow(one[1].id()), nullptr);
    const std::set<TabRow*> after = tabRowsOf(*sidebar);
    // No row was made for the switch.
    EXPECT_TRUE(std::includes(made.begin(), made.end(), after.begin(), after.end()));
    TabRow* row = sidebar->tabRow(two[1].id());
    EXPECT_EQ(row->data().tab.title(), "Two 1");
    // The click goes through a row that showed a tab of the first Space before the switch. A
    // handler still tied to that old tab would make the wrong item visible here.
    row->click(false);
    EXPECT_EQ(store.visibleItem()->id(), two[1].id());
    EXPECT_EQ(store.activeSpace().id, seeded.spaces[1].id);
    window.destroy();
}

}  // namespace
}  // namespace korvalin::storetest
