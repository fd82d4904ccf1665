/*
 * Checks how a space finds, edits, removes and unpacks its tabs across a pinned and an unpinned
 * section, where an item is a lone tab or a split of several. A place is a section with an index,
 * and a split member has the place of the split that holds it. Two operations take splits apart:
 * removeMember pulls out one tab, and replaceSplit puts the tabs themselves in the split's place.
 * The tests also follow what this does to home addresses and the visible item.
 */
#include <gtest/gtest.h>

#include "model/Space.h"
#include "support/ModelFixtures.h"

using namespace korvalin;
using namespace korvalin::fixtures;

namespace {

// A Space with a pinned tab, a pinned split of two tabs, an unpinned tab and an
// unpinned split of three tabs.
struct SpaceTest : ::testing::Test {
    Tab pinned = makePinnedTab("https://pinned.example/");
    Tab pa = makeTab("https://pa.example/");
    Tab pb = makeTab("https://pb.example/");
    Tab lone = makeTab("https://lone.example/");
    Tab ua = makeTab("https://ua.example/");
    Tab ub = makeTab("https://ub.example/");
    Tab uc = makeTab("https://uc.example/");
    Space space = makeSpace();

    void SetUp() override {
        space.pinnedItems = {tabItem(pinned), splitItem({pa, pb})};
        space.unpinnedItems = {tabItem(lone), splitItem({ua, ub, uc})};
    }

    // The splits sit at index 1 of their sections; read their IDs before an edit moves or removes
    // them.
    UUID pinnedSplitID() const { return space.pinnedItems[1].id(); }
    UUID unpinnedSplitID() const { return space.unpinnedItems[1].id(); }
};

}  // namespace

TEST_F(SpaceTest, NewSpaceHasDefaults) {
    Space space{.id = UUID::random(), .name = "Work", .profileID = UUID::random()};
    EXPECT_FALSE(space.emoji);
    EXPECT_EQ(space.color, SpaceColor::blue);
    EXPECT_TRUE(space.pinnedItems.empty());
    EXPECT_TRUE(space.unpinnedItems.empty());
    EXPECT_FALSE(space.visibleItemID);
    EXPECT_EQ(space.archivePeriod, 2592000.0);
}

TEST_F(SpaceTest, SubscriptReadsAndWritesEachSection) {
    EXPECT_EQ(idsOf(space[SidebarSection::pinned]), idsOf(space.pinnedItems));
    EXPECT_EQ(idsOf(space[SidebarSection::unpinned]), idsOf(space.unpinnedItems));
    space[SidebarSection::unpinned].clear();
    EXPECT_TRUE(space.unpinnedItems.empty());
    EXPECT_EQ(space.pinnedItems.size(), 2u);
}

TEST_F(SpaceTest, LocationFindsItemsAndTheSplitHoldingATab) {
    using P = SidebarPlace;
    EXPECT_EQ(space.location(pinned.id), (P{SidebarSection::pinned, 0}));
    // A split member gives the place of its split, so pb is found at index 1.
    EXPECT_EQ(space.location(pb.id), (P{SidebarSection::pinned, 1}));
    EXPECT_EQ(space.location(pinnedSplitID()), (P{SidebarSection::pinned, 1}));
    EXPECT_EQ(space.location(lone.id), (P{SidebarSection::unpinned, 0}));
    EXPECT_EQ(space.location(uc.id), (P{SidebarSection::unpinned, 1}));
    EXPECT_FALSE(space.location(UUID::random()));

    // An ID held in both sections is found in the pinned one.
    space.unpinnedItems.insert(space.unpinnedItems.begin(), tabItem(pinned));
    EXPECT_EQ(space.location(pinned.id), (P{SidebarSection::pinned, 0}));
}

TEST_F(SpaceTest, RemovingAMemberOfATwoTabSplitLeavesTheOtherAsTheVisibleLoneTab) {
    Split split = makeSplit({ua, ub});
    // The focus is on the tab about to be removed, so the visible ID has to go to the one that
    // stays.
    split.focusedTabID = ua.id;
    space.unpinnedItems = {tabItem(lone), SidebarItem::split(split)};
    space.visibleItemID = split.id;

    auto removed = space.removeMember(ua.id);
    ASSERT_TRUE(removed);
    EXPECT_EQ(*removed, ua);
    ASSERT_EQ(space.unpinnedItems.size(), 2u);
    ASSERT_TRUE(space.unpinnedItems[1].asTab());
    EXPECT_EQ(space.unpinnedItems[1].asTab()->id, ub.id);
    EXPECT_FALSE(space.unpinnedItems[1].asTab()->homeURL);
    EXPECT_EQ(space.visibleItemID, ub.id);
}

TEST_F(SpaceTest, RemovingAMemberOfALargerSplitKeepsTheSplitInPlace) {
    auto removed = space.removeMember(ub.id);
    ASSERT_TRUE(removed);
    EXPECT_EQ(removed->id, ub.id);
    const Split* split = space.unpinnedItems[1].asSplit();
    ASSERT_TRUE(split);
    EXPECT_EQ(idsOf(split->tabs), (std::vector<UUID>{ua.id, uc.id}));
    // The tab list and the layout must both lose the tab, or they would disagree about the panes.
    EXPECT_EQ(split->layout.tabIDs(), (std::vector<UUID>{ua.id, uc.id}));
}

TEST_F(SpaceTest, RemoveMemberIgnoresLoneTabsSplitIDsAndStrangers) {
    const Space before = space;
    // A lone tab is not a member, and a split's ID does not name a tab. Taking out whole items is
    // the work of the sidebar's removeItem.
    for (UUID id : {lone.id, pinned.id, unpinnedSplitID(), pinnedSplitID(), UUID::random()}) {
        EXPECT_FALSE(space.removeMember(id));
        EXPECT_EQ(space, before);
    }
}

TEST_F(SpaceTest, DissolvingAPinnedSplitPinsEachTabAtItsAddress) {
    Split& split = *space.pinnedItems[1].asSplit();
    // This home address differs from the tab's own address, so the check below shows that
    // dissolving overwrites it with the current one.
    split.tabs[0].homeURL = url("https://old-home.example/");
    split.focusedTabID = pb.id;
    // Copied by value, because the split reference no longer names a live split once replaceSplit
    // has run.
    UUID splitID = split.id;
    space.visibleItemID = splitID;

    space.replaceSplit(splitID, SidebarPlace{SidebarSection::pinned, 1});

    ASSERT_EQ(space.pinnedItems.size(), 3u);
    EXPECT_EQ(idsOf(space.pinnedItems), (std::vector<UUID>{pinned.id, pa.id, pb.id}));
    EXPECT_EQ(space.pinnedItems[1].asTab()->homeURL, pa.url);
    EXPECT_EQ(space.pinnedItems[2].asTab()->homeURL, pb.url);
    // The visible split hands over to its focused tab, pb, not to its first.
    EXPECT_EQ(space.visibleItemID, pb.id);
}

TEST_F(SpaceTest, DissolvingAnUnpinnedSplitClearsHomeAddressesAndKeepsAnotherVisibleItem) {
    // Dissolving in the unpinned section leaves tabs without a home address, so the one set here
    // has to be gone afterwards.
    space.unpinnedItems[1].asSplit()->tabs[2].homeURL = uc.url;
    space.visibleItemID = lone.id;

    space.replaceSplit(unpinnedSplitID(), SidebarPlace{SidebarSection::unpinned, 1});

    EXPECT_EQ(idsOf(space.unpinnedItems), (std::vector<UUID>{lone.id, ua.id, ub.id, uc.id}));
    for (const SidebarItem& item : space.unpinnedItems) EXPECT_FALSE(item.asTab()->homeURL);
    // Only a visible split passes visibility on; the lone tab was visible and stays so.
    EXPECT_EQ(space.visibleItemID, lone.id);
}

TEST_F(SpaceTest, ReplaceSplitAtALoneTabChangesNothing) {
    const Space before = space;
    // The item at this place is a lone tab, so there is nothing to unpack.
    space.replaceSplit(lone.id, SidebarPlace{SidebarSection::unpinned, 0});
    EXPECT_EQ(space, before);
}

TEST_F(SpaceTest, UpdateTabEditsLoneTabsAndSplitMembersOnly) {
    auto retitle = [](Tab& tab) { tab.pageTitle = "edited"; };
    space.updateTab(ub.id, retitle);
    space.updateTab(pinned.id, retitle);
    const Space afterMembers = space;
    space.updateTab(unpinnedSplitID(), retitle);
    space.updateTab(UUID::random(), retitle);
    EXPECT_EQ(space, afterMembers);

    std::vector<std::string> titles;
    for (const Tab& tab : space.sidebarTabs()) titles.push_back(tab.pageTitle);
    // The titles run pinned, pa, pb, lone, ua, ub, uc, so the two edits show at the first and
    // sixth position; the split's ID and the unknown ID added none.
    EXPECT_EQ(titles, (std::vector<std::string>{"edited", "", "", "", "", "edited", ""}));
}

TEST_F(SpaceTest, TabListsFollowSectionsAndSplitOrder) {
    EXPECT_EQ(idsOf(space.pinnedTabs()), (std::vector<UUID>{pinned.id, pa.id, pb.id}));
    EXPECT_EQ(idsOf(space.unpinnedTabs()), (std::vector<UUID>{lone.id, ua.id, ub.id, uc.id}));
    EXPECT_EQ(idsOf(space.sidebarTabs()), (std::vector<UUID>{pinned.id, pa.id, pb.id, lone.id, ua.id, ub.id, uc.id}));
}
