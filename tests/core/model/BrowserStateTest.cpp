/*
 * Checks how the browser state is read and edited by ID: listing tabs, finding a tab's Profile,
 * taking out a Space's sidebar and writing it back, and editing tabs in place. Favorites are
 * stored per Profile and other items per Space, so a sidebar joins the two and writing it back
 * splits them again. Each test starts from the state that SetUp builds, and several compare whole
 * states so that an edit in the wrong place shows too. The last test also checks that sections
 * left unchanged go on sharing their items between copies.
 */
#include <gtest/gtest.h>

#include "model/BrowserState.h"
#include "support/ModelFixtures.h"

using namespace korvalin;
using namespace korvalin::fixtures;

namespace {

// Profile p with favorites f1, f2 and a Space with pinned tab `pinned` and an
// unpinned split of a, b; a second Space of Profile q with a lone tab.
struct BrowserStateTest : ::testing::Test {
    UUID p = UUID::random();
    UUID q = UUID::random();
    Tab f1 = makePinnedTab("https://f1.example/");
    Tab f2 = makePinnedTab("https://f2.example/");
    Tab pinned = makePinnedTab("https://pinned.example/");
    Tab a = makeTab("https://a.example/");
    Tab b = makeTab("https://b.example/");
    Tab other = makeTab("https://other.example/");
    // Kept because the split is made inside SetUp, and tests need an ID that names an item but not
    // a tab.
    UUID splitID;
    BrowserState state;

    void SetUp() override {
        Space first = makeSpace(p, "First");
        first.pinnedItems = {tabItem(pinned)};
        Split split = makeSplit({a, b});
        splitID = split.id;
        first.unpinnedItems = {SidebarItem::split(split)};
        Space second = makeSpace(q, "Second");
        second.unpinnedItems = {tabItem(other)};
        state = makeState(first);
        state.spaces.push_back(second);
        // Only p gets an entry. Profile q stays without one, which the sidebar tests rely on to
        // tell a missing list from an empty one.
        state.favorites[p] = {f1, f2};
    }

    // Reads the state by position on each call, so a test sees the Space as it is after its edits.
    const Space& first() const { return state.spaces[0]; }
    const Space& second() const { return state.spaces[1]; }
};

auto retitle = [](Tab& tab) { tab.pageTitle = "edited"; };

}  // namespace

TEST_F(BrowserStateTest, TabsListFavoritesThenEachSpacesItems) {
    EXPECT_EQ(idsOf(state.tabs()), (std::vector<UUID>{f1.id, f2.id, pinned.id, a.id, b.id, other.id}));
}

TEST_F(BrowserStateTest, FavoritesStayingLoadedAreThoseThatShowedAnUnreadCount) {
    // The fixture's favorites have shown no unread count yet, so the list starts out empty.
    EXPECT_TRUE(state.favoritesStayingLoaded().empty());
    state.favorites[p][1].hasShownUnreadCount = true;
    EXPECT_EQ(idsOf(state.favoritesStayingLoaded()), std::vector<UUID>{f2.id});
}

TEST_F(BrowserStateTest, SidebarOfReadsTheSpaceWithItsProfilesFavorites) {
    auto sidebar = state.sidebarOf(first().id);
    ASSERT_TRUE(sidebar);
    EXPECT_EQ(sidebar->space, first());
    EXPECT_EQ(sidebar->favorites, (std::vector<Tab>{f1, f2}));

    // Profile q has no entry in the favorites, which reads as an empty list and not as a missing
    // sidebar.
    auto withoutFavorites = state.sidebarOf(second().id);
    ASSERT_TRUE(withoutFavorites);
    EXPECT_TRUE(withoutFavorites->favorites.empty());

    EXPECT_FALSE(state.sidebarOf(UUID::random()));
}

TEST_F(BrowserStateTest, WritingASidebarToNothingChangesNothing) {
    const BrowserState before = state;
    state.setSidebarOf(first().id, std::nullopt);
    EXPECT_EQ(state, before);
    // The sidebar is a real one and only the ID is unknown, so neither its Space nor its favorites
    // may be written anywhere.
    state.setSidebarOf(UUID::random(), state.sidebarOf(first().id));
    EXPECT_EQ(state, before);
}

TEST_F(BrowserStateTest, WritingASidebarBackStoresTheSpaceAndItsFavorites) {
    Sidebar sidebar = *state.sidebarOf(first().id);
    // f1 is a favorite, not an item of the Space, so this edit has to come back through the
    // favorites of p while the new name comes back through the Space.
    sidebar.removeItem(f1.id);
    sidebar.space.name = "Renamed";
    state.setSidebarOf(first().id, sidebar);
    EXPECT_EQ(first().name, "Renamed");
    EXPECT_EQ(state.favorites[p], std::vector<Tab>{f2});

    // Writing back an untouched Sidebar of a Profile without favorites adds an empty entry.
    const BrowserState before = state;
    state.setSidebarOf(second().id, state.sidebarOf(second().id));
    EXPECT_NE(state, before);
    ASSERT_TRUE(state.favorites.contains(q));
    EXPECT_TRUE(state.favorites[q].empty());
}

TEST_F(BrowserStateTest, WritingASidebarThatNowNamesAnotherProfileWritesItsFavoritesThere) {
    Sidebar sidebar = *state.sidebarOf(first().id);
    // The sidebar was read under p but now names q, so the Profile inside the written Space
    // decides where the favorites go. The list of p must keep f1 and f2, as other Spaces may still
    // show it.
    sidebar.space.profileID = q;
    sidebar.favorites = {other};
    state.setSidebarOf(first().id, sidebar);
    EXPECT_EQ(first().profileID, q);
    EXPECT_EQ(state.favorites[q], std::vector<Tab>{other});
    EXPECT_EQ(state.favorites[p], (std::vector<Tab>{f1, f2}));
}

TEST_F(BrowserStateTest, ProfileOfATabComesFromFavoritesOrItsSpace) {
    EXPECT_EQ(state.profileID(f2.id), p);
    EXPECT_EQ(state.profileID(b.id), p);
    // The ID of a split works here too, not only the IDs of its tabs.
    EXPECT_EQ(state.profileID(splitID), p);
    EXPECT_EQ(state.profileID(other.id), q);
    EXPECT_FALSE(state.profileID(UUID::random()));

    // A favorite of q is found under q even when p's Space comes first.
    state.favorites[q] = {makePinnedTab()};
    EXPECT_EQ(state.profileID(state.favorites[q][0].id), q);
}

TEST_F(BrowserStateTest, UpdateTabEditsExactlyTheNamedTab) {
    // The same edit is made by hand on a copy, and comparing the whole states shows that nothing
    // else moved. The copy gathers the edits of all the steps below.
    BrowserState expected = state;
    state.updateTab(f2.id, retitle);
    expected.favorites[p][1].pageTitle = "edited";
    EXPECT_EQ(state, expected);

    state.updateTab(b.id, retitle);
    expected.spaces[0].unpinnedItems[0].asSplit()->tabs[1].pageTitle = "edited";
    EXPECT_EQ(state, expected);

    state.updateTab(other.id, retitle);
    expected.spaces[1].unpinnedItems[0].asTab()->pageTitle = "edited";
    EXPECT_EQ(state, expected);

    // A split's ID names no tab, so this edits neither the split nor its members, and an unknown
    // ID is passed over in the same way.
    state.updateTab(splitID, retitle);
    state.updateTab(UUID::random(), retitle);
    EXPECT_EQ(state, expected);
}

TEST_F(BrowserStateTest, FavoriteFindsOnlyFavorites) {
    EXPECT_EQ(state.favorite(f1.id), f1);
    // A pinned tab belongs to its Space, so it does not count as a favorite.
    EXPECT_FALSE(state.favorite(pinned.id));
    EXPECT_FALSE(state.favorite(UUID::random()));
}

TEST_F(BrowserStateTest, UpdateTabsEditsEachNamedTabOnceInOneWalkAndSharesWhatItLeavesAsItWas) {
    // The second Space is active, so it is searched first; both members of the
    // split, a favorite and a tab of another Space are edited together.
    state.activeSpaceID = second().id;
    BrowserState before = state;
    BrowserState expected = state;
    int runs = 0;
    auto counted = [&](Tab& tab) {
        ++runs;
        tab.pageTitle = "edited";
    };
    // Five edits are given but four run, because the random ID matches no tab. The count would
    // also show an edit that ran twice on one tab.
    state.updateTabs({{a.id, counted}, {b.id, counted}, {f1.id, counted}, {other.id, counted}, {UUID::random(), counted}});
    expected.spaces[0].unpinnedItems[0].asSplit()->tabs[0].pageTitle = "edited";
    expected.spaces[0].unpinnedItems[0].asSplit()->tabs[1].pageTitle = "edited";
    expected.favorites[p][0].pageTitle = "edited";
    expected.spaces[1].unpinnedItems[0].asTab()->pageTitle = "edited";
    EXPECT_EQ(state, expected);
    EXPECT_EQ(runs, 4);

    // An edit that changes nothing leaves the sections shared with the copy.
    BrowserState copy = before;
    // The second edit assigns the title to itself, so it runs and still leaves an equal tab.
    // Sharing therefore depends on the outcome and not on whether an edit was called.
    copy.updateTabs({{pinned.id, [](Tab&) {}}, {a.id, [](Tab& t) { t.pageTitle = t.pageTitle; }}});
    EXPECT_TRUE(copy.spaces[0].pinnedItems.sharesItemsWith(before.spaces[0].pinnedItems));
    EXPECT_TRUE(copy.spaces[0].unpinnedItems.sharesItemsWith(before.spaces[0].unpinnedItems));
    // A real change parts only the section that holds the tab; the unpinned items beside it stay
    // shared.
    copy.updateTab(pinned.id, retitle);
    EXPECT_FALSE(copy.spaces[0].pinnedItems.sharesItemsWith(before.spaces[0].pinnedItems));
    EXPECT_TRUE(copy.spaces[0].unpinnedItems.sharesItemsWith(before.spaces[0].unpinnedItems));
}
