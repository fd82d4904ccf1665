/*
 * Checks that copies of an item list share storage until one of them is changed, and that the
 * change stays out of the other copies. Sharing is tested at two levels: the list as a whole, and
 * the single items, which can stay shared after the lists have parted. Equality is tested on its
 * own, since it looks at content and not at sharing.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <utility>

#include "model/ItemList.h"
#include "support/ModelFixtures.h"

using namespace korvalin;
using namespace korvalin::fixtures;

namespace {

std::vector<UUID> ids(const ItemList& list) {
    return idsOf(list);
}

}  // namespace

TEST(ItemListTest, CopiesShareUntilOneChanges) {
    ItemList original{tabItem(makeTab("https://a.example/")), tabItem(makeTab("https://b.example/"))};
    std::vector<UUID> before = ids(original);

    // The change is a plain function pointer, so the lambdas below must not capture anything.
    struct Case {
        const char* name;
        void (*change)(ItemList&);
    };
    const Case cases[] = {
        {"insert at the front", [](ItemList& l) { l.insert(l.begin(), tabItem(makeTab())); }},
        {"insert through a const position",
         [](ItemList& l) { l.insert(std::as_const(l).begin() + 1, tabItem(makeTab())); }},
        {"erase through a const position", [](ItemList& l) { l.erase(std::as_const(l).begin()); }},
        {"erase a range", [](ItemList& l) { l.erase(std::as_const(l).begin(), std::as_const(l).end()); }},
        {"erase_if", [](ItemList& l) { erase_if(l, [](const SidebarItem&) { return true; }); }},
        {"edit an item", [](ItemList& l) { l[0].asTab()->pageTitle = "changed"; }},
        {"edit through an iterator", [](ItemList& l) { l.begin()->asTab()->pageTitle = "changed"; }},
        {"reverse", [](ItemList& l) { std::reverse(l.begin(), l.end()); }},
        {"push_back", [](ItemList& l) { l.push_back(tabItem(makeTab())); }},
        {"clear", [](ItemList& l) { l.clear(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ItemList copy = original;
        EXPECT_EQ(copy, original);
        c.change(copy);
        EXPECT_NE(copy, original);
        // IDs alone would miss an edited title, so the next line checks the first item's title as
        // well.
        EXPECT_EQ(ids(original), before);
        EXPECT_EQ(original[0].asTab()->pageTitle, "");
    }
}

TEST(ItemListTest, PositionsLandWhereTheyPointEvenWhileShared) {
    Tab a = makeTab(), b = makeTab(), c = makeTab(), n = makeTab();
    ItemList list{tabItem(a), tabItem(b), tabItem(c)};
    // From here the list shares its storage with keep. The position given to insert is taken in
    // that state, so insert must find the same offset in the list's own storage.
    ItemList keep = list;
    list.insert(std::as_const(list).begin() + 2, tabItem(n));
    EXPECT_EQ(ids(list), (std::vector<UUID>{a.id, b.id, n.id, c.id}));
    ItemList again = list;
    list.erase(std::as_const(list).begin() + 1);
    EXPECT_EQ(ids(list), (std::vector<UUID>{a.id, n.id, c.id}));
    EXPECT_EQ(ids(again), (std::vector<UUID>{a.id, b.id, n.id, c.id}));
    EXPECT_EQ(ids(keep), (std::vector<UUID>{a.id, b.id, c.id}));
}

TEST(ItemListTest, EqualityComparesItemsNotSharing) {
    Tab a = makeTab();
    EXPECT_EQ(ItemList{tabItem(a)}, ItemList{tabItem(a)});
    EXPECT_EQ(ItemList{}, ItemList(std::vector<SidebarItem>{}));
    EXPECT_NE(ItemList{tabItem(a)}, ItemList{});
}

TEST(ItemListTest, AnEditCopiesOnlyTheItemItTouches) {
    ItemList original{tabItem(makeTab()), tabItem(makeTab()), tabItem(makeTab())};
    ItemList copy = original;
    // Non-const access to item 1 parts the two lists and copies that item; items 0 and 2 stay
    // shared.
    copy[1].asTab()->pageTitle = "changed";
    EXPECT_FALSE(copy.sharesItemsWith(original));
    EXPECT_TRUE(copy.sharesItemWith(0, original, 0));
    EXPECT_FALSE(copy.sharesItemWith(1, original, 1));
    EXPECT_TRUE(copy.sharesItemWith(2, original, 2));
    EXPECT_EQ(original[1].asTab()->pageTitle, "");

    // Moving items keeps them shared where they land.
    copy.erase(std::as_const(copy).begin());
    // With the first item gone, index 1 here is the original's index 2.
    EXPECT_TRUE(copy.sharesItemWith(1, original, 2));
}
