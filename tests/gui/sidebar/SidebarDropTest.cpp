#include <gtest/gtest.h>
#include <gtkmm/init.h>
#include <gtkmm/window.h>

#include "extensions/WebExtensions.h"
#include "extensions/engine/WebKitEngine.h"
#include "gui/DropDelivery.h"
#include "gui/MainLoop.h"
#include "gui/WidgetSearch.h"
#include "platform/FaviconLoader.h"
#include "sidebar/FavoriteTile.h"
#include "sidebar/FavoritesGrid.h"
#include "sidebar/SectionEnd.h"
#include "sidebar/SidebarView.h"
#include "sidebar/TabRow.h"
#include "support/StoreFixture.h"
#include "web/SitePermissionRequests.h"

namespace korvalin::storetest {
namespace {

using guitest::childWidget;
using guitest::deliverDrop;
using guitest::runUntil;

// A window with the sidebar of a store whose unpinned tabs are c, b, a (the
// newest first).
class SidebarDropTest : public StoreTest {
protected:
    void SetUp() override {
        Gtk::init_gtkmm_internals();
        Browser& store = open();
        a = store.openTab(url("https://a.example/"));
        b = store.openTab(url("https://b.example/"));
        c = store.openTab(url("https://c.example/"));
        requests = std::make_unique<SitePermissionRequests>(store);
        extensions = std::make_unique<WebExtensions>(
            store, [](const Profile&) { return nullptr; }, AppPaths::under(folder / "App"),
            std::make_unique<WebKitEngine>(folder / "App", folder / "Unpacked"));
        sidebar = Gtk::make_managed<SidebarView>(
            store, *requests, *extensions, std::make_shared<FaviconLoader>(), [](const UUID&) {},
            [](const std::optional<UUID>&) {});
        window.set_default_size(300, 700);
        window.set_child(*sidebar);
        window.present();
        ASSERT_TRUE(runUntil([&] { return sidebar->tabRow(a) && sidebar->tabRow(a)->get_height() > 0; }));
    }
    void TearDown() override { window.destroy(); }

    std::vector<UUID> unpinnedIDs() const {
        std::vector<UUID> ids;
        for (const SidebarItem& item : browser->activeSpace().unpinnedItems) ids.push_back(item.id());
        return ids;
    }
    std::vector<UUID> favoriteIDs() const {
        std::vector<UUID> ids;
        for (const Tab& tab : browser->favorites()) ids.push_back(tab.id);
        return ids;
    }
    SectionEnd& sectionEnd(SidebarView::Slot slot) { return *childWidget<SectionEnd>(sidebar->slot(slot)); }

    UUID a, b, c;
    std::unique_ptr<SitePermissionRequests> requests;
    std::unique_ptr<WebExtensions> extensions;
    SidebarView* sidebar = nullptr;
    Gtk::Window window;
};

TEST_F(SidebarDropTest, RowsTakeItemsAboveOrIntoASplitAndSectionEndsTakeThemLast) {
    TabRow& rowB = *sidebar->tabRow(b);
    double height = rowB.get_height();
    // The indicator follows the pointer and goes when the drag leaves.
    guitest::deliverMotion(rowB, 10, height * 0.1);
    EXPECT_TRUE(rowB.has_css_class("drop-above"));
    guitest::deliverMotion(rowB, 10, height * 0.9);
    EXPECT_TRUE(rowB.has_css_class("drop-split"));
    EXPECT_FALSE(rowB.has_css_class("drop-above"));
    guitest::deliverLeave(rowB);
    EXPECT_FALSE(rowB.has_css_class("drop-split"));

    // The upper part of a row inserts above it.
    EXPECT_EQ(deliverDrop(rowB, a.string(), 10, height * 0.1), true);
    EXPECT_EQ(unpinnedIDs(), (std::vector<UUID>{c, a, b}));

    // The unpinned end takes an item last; text that names no item is refused there.
    SectionEnd& unpinnedEnd = sectionEnd(SidebarView::Slot::unpinnedSectionEnd);
    EXPECT_GE(unpinnedEnd.get_height(), SectionEnd::unpinnedHeight);
    EXPECT_EQ(deliverDrop(unpinnedEnd, c.string(), 10, 10), true);
    EXPECT_EQ(unpinnedIDs(), (std::vector<UUID>{a, b, c}));
    EXPECT_EQ(deliverDrop(unpinnedEnd, "a word from a page", 10, 10), false);
    EXPECT_EQ(unpinnedIDs(), (std::vector<UUID>{a, b, c}));

    // A word dropped on a row is taken and changes nothing.
    ASSERT_TRUE(runUntil([&] { return sidebar->tabRow(c) && sidebar->tabRow(c)->get_height() > 0; }));
    EXPECT_EQ(deliverDrop(*sidebar->tabRow(c), "a word from a page", 10, height * 0.9), true);
    EXPECT_EQ(unpinnedIDs(), (std::vector<UUID>{a, b, c}));

    // The lower part of a row joins it into a split, shown at once.
    EXPECT_EQ(deliverDrop(*sidebar->tabRow(c), a.string(), 10, height * 0.9), true);
    ASSERT_EQ(browser->activeSpace().unpinnedItems.size(), 2u);
    const Split* split = browser->activeSpace().unpinnedItems[1].asSplit();
    ASSERT_NE(split, nullptr);
    EXPECT_EQ(split->tabs.size(), 2u);
    EXPECT_EQ(browser->visibleItem()->id(), split->id);
    ASSERT_TRUE(runUntil([&] { return sidebar->splitRow(split->id) != nullptr; }));

    // With no pinned tabs the pinned end invites pinning; the drop pins.
    SectionEnd& pinnedEnd = sectionEnd(SidebarView::Slot::pinnedSectionEnd);
    EXPECT_TRUE(pinnedEnd.showsPinHint());
    EXPECT_EQ(deliverDrop(pinnedEnd, b.string(), 10, 10), true);
    EXPECT_TRUE(browser->isPinned(b));
    ASSERT_TRUE(runUntil([&] { return !pinnedEnd.showsPinHint(); }));
}

TEST_F(SidebarDropTest, DropsMakeFavoritesOnTheGridAndBeforeATile) {
    FavoritesGrid& grid = sidebar->favoritesGrid();
    // No Favorites: no grid, so nothing there takes a drop.
    EXPECT_FALSE(grid.get_visible());
    browser->addToFavorites(a);
    ASSERT_TRUE(runUntil([&] { return grid.get_visible() && grid.tile(a) && grid.get_width() > 0; }));
    EXPECT_EQ(grid.columnCount(), 1);

    // The grid's gaps take an item as the last Favorite.
    EXPECT_EQ(deliverDrop(grid, b.string(), 1, 1), true);
    EXPECT_EQ(favoriteIDs(), (std::vector<UUID>{a, b}));
    EXPECT_EQ(deliverDrop(grid, "https://example.com/", 1, 1), false);
    // A tile takes an item before itself.
    ASSERT_TRUE(runUntil([&] { return grid.tile(b) != nullptr; }));
    EXPECT_EQ(deliverDrop(*grid.tile(b), c.string(), 5, 5), true);
    EXPECT_EQ(favoriteIDs(), (std::vector<UUID>{a, c, b}));
    ASSERT_TRUE(runUntil([&] { return grid.columnCount() == 3; }));
    // Each tile shares the full width equally.
    ASSERT_TRUE(runUntil([&] { return grid.tile(c) && grid.tile(c)->get_width() > 0; }));
    EXPECT_NEAR(grid.tile(a)->get_width(), grid.tile(c)->get_width(), 1);
    EXPECT_EQ(grid.tile(a)->letter(), "A");

    // A click shows the Favorite.
    grid.tile(c)->click();
    EXPECT_EQ(browser->visibleItem()->id(), c);
}

}  // namespace
}  // namespace korvalin::storetest
