/*
 * Checks what identifies an archived item: the ID of the tab or split it holds, while equality
 * also takes in the Space and the archive date.
 */
#include <gtest/gtest.h>

#include "model/ArchivedItem.h"

using namespace korvalin;

namespace {

Tab makeTab(const char* url) {
    return Tab{UUID::random(), *URL::parse(url), "Title", std::nullopt, std::nullopt, std::nullopt, std::nullopt};
}

}  // namespace

TEST(ArchivedItemTest, IdentityIsTheItemsOwnIDButEqualityTakesEveryField) {
    Tab tab = makeTab("https://example.com/");
    UUID spaceID = UUID::random();
    ArchivedItem first{SidebarItem::tab(tab), spaceID, Date{100}};
    ArchivedItem again{SidebarItem::tab(tab), spaceID, Date{200}};
    EXPECT_EQ(first.id(), tab.id);
    EXPECT_EQ(first.id(), again.id());
    EXPECT_NE(first, again);
    // With the date made equal the two items match in full, so the changed Space below is the only
    // thing that can tell them apart again.
    again.archivedAt = first.archivedAt;
    EXPECT_EQ(first, again);
    again.spaceID = UUID::random();
    EXPECT_NE(first, again);
}

TEST(ArchivedItemTest, ASplitIsIdentifiedByTheSplitNotItsTabs) {
    Tab left = makeTab("https://a.example/");
    Tab right = makeTab("https://b.example/");
    Split split{UUID::random(), {left, right}, SplitLayout::tab(left.id), left.id};
    // The split is also focused on `left`, so this would catch an ID taken from a member tab.
    ArchivedItem item{SidebarItem::split(split), UUID::random(), Date{0}};
    EXPECT_EQ(item.id(), split.id);
    EXPECT_NE(item.id(), left.id);
}
