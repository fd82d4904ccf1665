/*
 * Checks three layers of the sidebar: single items, which are a lone tab or a split; splits, which
 * hold a list of tabs, a layout tree and a focused tab; and the whole sidebar, which looks up and
 * removes items across favorites, pinned and unpinned ones. The split tests compare the tab list
 * with the leaves of the layout after edits, to show that both follow the same order. Removing a
 * split member can replace the split and move the visible item.
 */
#include <gtest/gtest.h>

#include <set>

#include "model/Sidebar.h"
#include "model/SidebarItem.h"
#include "model/Split.h"
#include "support/ModelFixtures.h"

using namespace korvalin;
using namespace korvalin::fixtures;

namespace {

std::vector<UUID> leaves(const Split& split) { return split.layout.tabIDs(); }

// Call this with a split whose root is a division; a split reduced to one leaf has none. The
// reference points into the split's layout, so keep the split alive.
const SplitLayout::Division& rootDivision(const Split& split) {
    const SplitLayout::Division* division = split.layout.divisionNode();
    EXPECT_TRUE(division);
    return *division;
}

}  // namespace

// SidebarItem

TEST(SidebarItemTest, SplitJoinsTitlesAndCompactAddressesOfItsTabs) {
    // An empty page title makes the tab fall back to its host, which is why the joined title below
    // begins with alpha.example.
    Tab a = makeTab("https://www.alpha.example/x", "");
    Tab b = makeTab("https://beta.example/", "Beta");
    SidebarItem split = splitItem({a, b});
    EXPECT_EQ(split.title(), "alpha.example | Beta");
    EXPECT_EQ(split.compactURL(), "alpha.example | beta.example");
    EXPECT_EQ(idsOf(split.tabs()), (std::vector<UUID>{a.id, b.id}));

    SidebarItem lone = tabItem(b);
    EXPECT_EQ(lone.id(), b.id);
    EXPECT_EQ(lone.title(), "Beta");
    EXPECT_EQ(lone.compactURL(), "beta.example");
    EXPECT_EQ(lone.tabs(), std::vector<Tab>{b});
}

TEST(SidebarItemTest, UpdateTabEditsOnlyTheNamedTabOnce) {
    Tab a = makeTab("https://a.example/");
    Tab b = makeTab("https://b.example/");
    SidebarItem split = splitItem({a, b});
    int calls = 0;
    auto edit = [&](Tab& tab) {
        ++calls;
        tab.pageTitle = "edited";
    };

    // Neither the split's own ID nor an unknown one names a tab, so the edit must not run.
    const SidebarItem before = split;
    split.updateTab(split.id(), edit);
    split.updateTab(UUID::random(), edit);
    EXPECT_EQ(split, before);
    EXPECT_EQ(calls, 0);

    split.updateTab(b.id, edit);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(split.asSplit()->tabs[0], a);
    EXPECT_EQ(split.asSplit()->tabs[1].pageTitle, "edited");

    // Even when a tab appears twice, the edit runs once, on the first.
    Split twice = makeSplit({a, a});
    SidebarItem duplicated = SidebarItem::split(twice);
    duplicated.updateTab(a.id, edit);
    // The counter goes on from 1, so 2 means a single further run.
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(duplicated.asSplit()->tabs[0].pageTitle, "edited");
    EXPECT_EQ(duplicated.asSplit()->tabs[1].pageTitle, "");

    SidebarItem lone = tabItem(a);
    lone.updateTab(a.id, edit);
    EXPECT_EQ(lone.asTab()->pageTitle, "edited");
}

// Split

TEST(SplitTest, MakeBuildsOneEqualHorizontalDivisionAsIs) {
    Tab a = makeTab(), b = makeTab(), c = makeTab();
    // The focus is taken as given, even when it names no tab of the split.
    UUID stranger = UUID::random();
    Split split = Split::make({a, b, c}, stranger);
    EXPECT_EQ(split.focusedTabID, stranger);
    EXPECT_EQ(idsOf(split.tabs), (std::vector<UUID>{a.id, b.id, c.id}));
    const auto& division = rootDivision(split);
    EXPECT_EQ(division.axis, SplitAxis::horizontal);
    EXPECT_EQ(division.sizes, (std::vector<double>{1.0 / 3, 1.0 / 3, 1.0 / 3}));
    EXPECT_EQ(leaves(split), idsOf(split.tabs));
    EXPECT_NE(Split::make({a, b, c}, a.id).id, Split::make({a, b, c}, a.id).id);

    // One tab still gives a division with one child of size 1, not a bare leaf; a bare leaf comes
    // from removing tabs, as a later test shows.
    Split single = Split::make({a}, a.id);
    EXPECT_EQ(rootDivision(single).children, std::vector<SplitLayout>{SplitLayout::tab(a.id)});
    EXPECT_EQ(rootDivision(single).sizes, std::vector<double>{1.0});

    Split empty = Split::make({}, a.id);
    EXPECT_TRUE(rootDivision(empty).children.empty());
    EXPECT_TRUE(rootDivision(empty).sizes.empty());
}

TEST(SplitTest, RemovePassesTheFocusToTheFollowingOrLastTab) {
    Tab a = makeTab(), b = makeTab(), c = makeTab();
    struct Case {
        UUID focused, removed, expectedFocus;
    };
    // The tabs are a, b, c. Removing the focused b moves the focus to c, which takes its index;
    // removing the focused c leaves nothing at that index, so the focus falls back to b.
    const Case cases[] = {
        {b.id, b.id, c.id},  // middle: the one that followed
        {c.id, c.id, b.id},  // last: the new last
        {a.id, a.id, b.id},
        {a.id, c.id, a.id},  // someone else's removal keeps the focus
    };
    for (const Case& c_ : cases) {
        Split split = Split::make({a, b, c}, c_.focused);
        split.remove(c_.removed);
        EXPECT_EQ(split.focusedTabID, c_.expectedFocus);
        EXPECT_EQ(split.tabs.size(), 2u);
        EXPECT_EQ(leaves(split), idsOf(split.tabs));
    }
}

TEST(SplitTest, RemoveOfAStrangerChangesNothingAndTheLastTabKeepsItsLayout) {
    Tab a = makeTab(), b = makeTab();
    Split split = Split::make({a, b}, a.id);
    const Split before = split;
    split.remove(UUID::random());
    EXPECT_EQ(split, before);

    split.remove(a.id);
    EXPECT_EQ(split.tabs, std::vector<Tab>{b});
    // The division with one child left collapses to that child, so the layout is now a bare leaf.
    EXPECT_EQ(split.layout, SplitLayout::tab(b.id));
    EXPECT_EQ(split.focusedTabID, b.id);

    // With no other leaf left, the old layout and the focus stay.
    split.remove(b.id);
    EXPECT_TRUE(split.tabs.empty());
    EXPECT_EQ(split.layout, SplitLayout::tab(b.id));
    EXPECT_EQ(split.focusedTabID, b.id);
}

TEST(SplitTest, InsertKeepsTabsInLayoutOrder) {
    Tab a = makeTab(), b = makeTab(), n = makeTab();
    struct Case {
        SplitEdge edge;
        UUID target;
        std::vector<UUID> order;
    };
    // Right and left of a tab join the row; top and bottom nest the new tab with its target in a
    // vertical division. In reading order, left and top put it before the target, right and bottom
    // after.
    const Case cases[] = {
        {SplitEdge::right, a.id, {a.id, n.id, b.id}},
        {SplitEdge::left, a.id, {n.id, a.id, b.id}},
        {SplitEdge::bottom, b.id, {a.id, b.id, n.id}},
        {SplitEdge::top, b.id, {a.id, n.id, b.id}},
    };
    for (const Case& c : cases) {
        Split split = Split::make({a, b}, a.id);
        split.insert(n, c.edge, c.target);
        EXPECT_EQ(idsOf(split.tabs), c.order);
        EXPECT_EQ(leaves(split), c.order);
        EXPECT_EQ(split.focusedTabID, a.id);
    }

    Split split = Split::make({a, b}, a.id);
    split.insert(n, SplitEdge::right, a.id);
    // The new tab takes half of its target's share: a's 0.5 becomes 0.25 and 0.25, and b keeps
    // 0.5.
    EXPECT_EQ(rootDivision(split).sizes, (std::vector<double>{0.25, 0.25, 0.5}));
}

// Sidebar

namespace {

// Two favorites, one pinned tab, and an unpinned section with a split of a and b followed by a
// lone tab. No item is visible at first.
struct SidebarTest : ::testing::Test {
    Tab f1 = makePinnedTab("https://f1.example/");
    Tab f2 = makePinnedTab("https://f2.example/");
    Tab pinned = makePinnedTab("https://pinned.example/");
    Tab a = makeTab("https://a.example/");
    Tab b = makeTab("https://b.example/");
    Tab lone = makeTab("https://lone.example/");
    Sidebar sidebar;
    UUID splitID;

    void SetUp() override {
        sidebar.favorites = {f1, f2};
        sidebar.space = makeSpace();
        Split split = makeSplit({a, b});
        splitID = split.id;
        sidebar.space.pinnedItems = {tabItem(pinned)};
        sidebar.space.unpinnedItems = {SidebarItem::split(split), tabItem(lone)};
    }
};

}  // namespace

TEST_F(SidebarTest, ItemsListFavoritesThenPinnedThenUnpinned) {
    // The split appears as one entry under its own ID, not as its two tabs.
    EXPECT_EQ(idsOf(sidebar.items()), (std::vector<UUID>{f1.id, f2.id, pinned.id, splitID, lone.id}));
    EXPECT_EQ(sidebar.item(f2.id), tabItem(f2));
    EXPECT_EQ(sidebar.item(splitID)->asSplit()->tabs, (std::vector<Tab>{a, b}));
    EXPECT_FALSE(sidebar.item(b.id));  // members of a split are not items
    EXPECT_FALSE(sidebar.item(UUID::random()));
}

TEST_F(SidebarTest, VisibleItemAndItsTabs) {
    EXPECT_FALSE(sidebar.visibleItem());
    EXPECT_TRUE(sidebar.visibleTabIDs().empty());

    sidebar.space.visibleItemID = UUID::random();  // stale
    EXPECT_FALSE(sidebar.visibleItem());
    EXPECT_TRUE(sidebar.visibleTabIDs().empty());

    sidebar.space.visibleItemID = b.id;  // a member is not an item
    EXPECT_TRUE(sidebar.visibleTabIDs().empty());

    sidebar.space.visibleItemID = f1.id;
    EXPECT_EQ(sidebar.visibleItem(), tabItem(f1));
    EXPECT_EQ(sidebar.visibleTabIDs(), std::set<UUID>{f1.id});

    sidebar.space.visibleItemID = splitID;
    EXPECT_EQ(sidebar.visibleItem()->id(), splitID);
    // For a visible split, the set holds its member tabs, not the split's ID.
    EXPECT_EQ(sidebar.visibleTabIDs(), (std::set<UUID>{a.id, b.id}));
}

TEST_F(SidebarTest, RemoveItemTakesFavoritesWholeItemsAndSplitMembers) {
    sidebar.space.visibleItemID = splitID;

    // The removed favorite comes back wrapped as a tab item, though favorites are stored as plain
    // tabs.
    EXPECT_EQ(sidebar.removeItem(f1.id), tabItem(f1));
    EXPECT_EQ(sidebar.favorites, std::vector<Tab>{f2});

    EXPECT_EQ(sidebar.removeItem(pinned.id), tabItem(pinned));
    EXPECT_TRUE(sidebar.space.pinnedItems.empty());

    // A member comes out as a lone tab; the split left with one tab dissolves in place.
    EXPECT_EQ(sidebar.removeItem(a.id), tabItem(a));
    EXPECT_EQ(idsOf(sidebar.space.unpinnedItems), (std::vector<UUID>{b.id, lone.id}));
    // The visible item was the split, which is gone, so its place is taken by the remaining tab.
    EXPECT_EQ(sidebar.space.visibleItemID, b.id);

    const Sidebar before = sidebar;
    EXPECT_FALSE(sidebar.removeItem(UUID::random()));
    EXPECT_EQ(sidebar, before);
}

TEST_F(SidebarTest, RemoveItemTakesAWholeSplitAndLeavesTheVisibleIDAlone) {
    sidebar.space.visibleItemID = splitID;
    auto removed = sidebar.removeItem(splitID);
    ASSERT_TRUE(removed);
    EXPECT_EQ(removed->tabs(), (std::vector<Tab>{a, b}));
    EXPECT_EQ(idsOf(sidebar.space.unpinnedItems), std::vector<UUID>{lone.id});
    // The ID now names an item that is gone, the stale state in which visibleItem() gives no
    // value. Choosing the next item is left to the caller.
    EXPECT_EQ(sidebar.space.visibleItemID, splitID);
}
