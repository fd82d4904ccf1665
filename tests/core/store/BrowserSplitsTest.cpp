/*
 * Checks how a Browser makes splits, adds and moves panes, moves the focus, resizes divisions and
 * takes splits apart. SetUp seeds a known state; a test then opens a Browser on it, acts, and
 * compares item order, layout, focus and visible item by ID. Many tests open the store a second
 * time to see that what held in memory was stored too. splitWithID reads through the fixture's
 * `browser`, so it follows the Browser opened last. Where a table of cases changes the state, each
 * case starts from a reseed, so that none builds on the one before.
 */
#include <functional>

#include "SplitChecks.h"
#include "support/StoreFixture.h"

using namespace korvalin;
using namespace korvalin::storetest;

namespace {

// One Profile. Space A (active): pinned `pinned`, then unpinned u1 (visible),
// u2, u3 and split s1|s2. Space B: b1. Favorite f1. u2 and s1 carry reminders.
struct BrowserSplitsTest : StoreTest {
    Profile home{UUID::random(), "Default", true};
    Tab pinned = makePinnedTab("https://pinned.example/");
    Tab u1 = makeTab("https://u1.example/");
    Tab u2 = makeTab("https://u2.example/");
    Tab u3 = makeTab("https://u3.example/");
    Tab s1 = makeTab("https://s1.example/");
    Tab s2 = makeTab("https://s2.example/");
    Tab b1 = makeTab("https://b1.example/");
    Tab f1 = makePinnedTab("https://f1.example/");
    Split sp;
    UUID a = UUID::random(), b = UUID::random();

    BrowserSplitsTest() {
        // The reminders have to be set before makeSplit, which is given copies of s1 and s2. Set
        // later, the one on s1 would be missing from the split that SetUp seeds.
        u2.reminder = Date{800'000'000};
        s1.reminder = Date{800'000'000};
        sp = makeSplit({s1, s2});
    }

    void SetUp() override {
        Space spaceA{.id = a, .name = "A", .profileID = home.id};
        spaceA.pinnedItems = {tabItem(pinned)};
        spaceA.unpinnedItems = {tabItem(u1), tabItem(u2), tabItem(u3), SidebarItem::split(sp)};
        spaceA.visibleItemID = u1.id;
        Space spaceB{.id = b, .name = "B", .profileID = home.id};
        spaceB.unpinnedItems = {tabItem(b1)};
        spaceB.visibleItemID = b1.id;
        BrowserState state = makeState(spaceA);
        state.spaces.push_back(spaceB);
        // Favorites are keyed by Profile, not by Space, so f1 is in neither Space's items. The
        // tests use it as the tab that no split accepts.
        state.favorites[home.id] = {f1};
        seed({home}, state);
    }

    // The split of the active space with that ID; fails the test when there is none.
    Split splitWithID(const UUID& id) const {
        // Searches the active Space of the Browser opened last. A split in another Space is not
        // found, and neither is a lone tab's ID, since asSplit() is empty for it.
        std::optional<SidebarItem> item = Sidebar{{}, browser->activeSpace()}.item(id);
        // Throws because ASSERT_TRUE cannot be used in a function that returns a value. GoogleTest
        // reports the exception as a failure, and the caller never sees a made-up split.
        if (!item || !item->asSplit()) throw std::out_of_range("no split " + id.string());
        return *item->asSplit();
    }

    // These list the IDs of items, not of tabs: a split counts once, under its own ID, and its
    // members do not appear.
    static std::vector<UUID> pinnedIDs(const Space& space) { return idsOf(space.pinnedItems); }
    static std::vector<UUID> unpinnedIDs(const Space& space) { return idsOf(space.unpinnedItems); }
};

using IDs = std::vector<UUID>;

// Builds a flat division with one pane per ID, in the order given. `sizes` needs one share for
// each ID, in the same order; a vertical axis stacks the panes from top to bottom. Nested layouts
// are put together from its results.
SplitLayout sideBySide(std::vector<UUID> ids, std::vector<double> sizes, SplitAxis axis = SplitAxis::horizontal) {
    std::vector<SplitLayout> children;
    for (const UUID& id : ids) children.push_back(SplitLayout::tab(id));
    return SplitLayout::division(axis, std::move(children), std::move(sizes));
}

}  // namespace

TEST_F(BrowserSplitsTest, CreateSplitJoinsLoneTabsInSidebarOrderInTheFirstOnesPlace) {
    Browser& store = open();
    // The IDs go in from last to first, so the order u1, u2, u3 below can come only from the
    // sidebar.
    const std::optional<UUID> made = store.createSplit({u3.id, u2.id, u1.id});
    ASSERT_TRUE(made);
    const Split split = splitWithID(*made);
    EXPECT_EQ(idsOf(split.tabs), (IDs{u1.id, u2.id, u3.id}));
    EXPECT_EQ(split.layout, sideBySide({u1.id, u2.id, u3.id}, {1.0 / 3, 1.0 / 3, 1.0 / 3}));
    EXPECT_EQ(split.focusedTabID, u1.id);  // the focused tab was among them
    EXPECT_EQ(unpinnedIDs(store.activeSpace()), (IDs{*made, sp.id}));
    EXPECT_EQ(store.activeSpace().visibleItemID, *made);
    // u2 and u3 were hidden until now. They load with the split, since all three panes are on show
    // at once.
    EXPECT_EQ(store.loadedTabIDs(), ids({u1.id, u2.id, u3.id}));
    // u2 keeps its reminder because the focus stays on u1. A tab that splitTab moves gets the
    // focus and loses its reminder.
    EXPECT_EQ(found(u2.id).reminder, u2.reminder);

    // A pinned tab and an unpinned one, with duplicates, a favorite, a split
    // and a split member besides: a split in the pinned tab's place.
    Browser& again = reseed();
    // Of the six IDs two lone tabs remain: u2 counts once though given twice, and f1, s1 and sp
    // are passed over. Pinned items come before unpinned ones, so the order is pinned, u2.
    const std::optional<UUID> pinnedSplit = again.createSplit({u2.id, pinned.id, u2.id, f1.id, s1.id, sp.id});
    ASSERT_TRUE(pinnedSplit);
    EXPECT_EQ(pinnedIDs(again.activeSpace()), IDs{*pinnedSplit});
    EXPECT_EQ(unpinnedIDs(again.activeSpace()), (IDs{u1.id, u3.id, sp.id}));
    const Split joined = splitWithID(*pinnedSplit);
    EXPECT_EQ(idsOf(joined.tabs), (IDs{pinned.id, u2.id}));
    // u1 had the focus but was not collected, so the focus goes to the first tab of the new split.
    EXPECT_EQ(joined.focusedTabID, pinned.id);
    // Even a split among the pinned items holds tabs without a home address. The pinned tab loses
    // its own here and gets one again only when the split is dissolved.
    for (const Tab& t : joined.tabs) EXPECT_FALSE(t.homeURL);

    // While a favorite is visible the first collected tab takes the focus.
    again.showTab(f1.id);
    const std::optional<UUID> third = again.createSplit({u3.id, u1.id});
    ASSERT_TRUE(third);
    EXPECT_EQ(splitWithID(*third).focusedTabID, u1.id);

    Browser& reopened = open();
    EXPECT_EQ(pinnedIDs(reopened.activeSpace()), IDs{*pinnedSplit});
    // The third split stands where u1 was, and u3 has left its row. Both splits made since the
    // reseed have to survive the reopening.
    EXPECT_EQ(unpinnedIDs(reopened.activeSpace()), (IDs{*third, sp.id}));
    EXPECT_EQ(reopened.activeSpace().visibleItemID, *third);
    expectWellFormedSplits(reopened.state());
}

TEST_F(BrowserSplitsTest, CanSplitTabOnlyBesideAPaneOfTheVisibleItemThatIsNoFavorite) {
    Browser& store = open();
    // The first ID is the tab to move, the second the pane it would go beside. u1 is the visible
    // item, and so the only pane at this point.
    EXPECT_TRUE(store.canSplitTab(u2.id, u1.id));
    EXPECT_TRUE(store.canSplitTab(pinned.id, u1.id));
    EXPECT_TRUE(store.canSplitTab(s1.id, u1.id));
    EXPECT_FALSE(store.canSplitTab(u1.id, u1.id));
    EXPECT_FALSE(store.canSplitTab(f1.id, u1.id));
    EXPECT_FALSE(store.canSplitTab(b1.id, u1.id));
    EXPECT_FALSE(store.canSplitTab(UUID::random(), u1.id));
    EXPECT_FALSE(store.canSplitTab(u2.id, u3.id));  // not a pane of the visible item

    // Showing s1 makes the whole split visible, so both s1 and s2 now count as panes to split
    // beside.
    store.showTab(s1.id);
    // A member may be moved beside another pane of its own split; that rearranges the split rather
    // than adding a pane.
    EXPECT_TRUE(store.canSplitTab(s2.id, s1.id));
    EXPECT_TRUE(store.canSplitTab(u1.id, s2.id));
    EXPECT_FALSE(store.canSplitTab(u1.id, sp.id));  // the split's own ID is no pane

    store.showTab(f1.id);
    // f1 is the visible item here, yet a favorite cannot become part of a split, so it is refused
    // as a target as well.
    EXPECT_FALSE(store.canSplitTab(u2.id, f1.id));
}

TEST_F(BrowserSplitsTest, SplitTabPutsATabBesideAPaneOfTheVisibleItem) {
    struct Case {
        const char* name;
        UUID moved;
        SplitEdge edge;
        SplitLayout layout;  // with the new split's tabs in place of `made`
        IDs pinnedAfter, unpinnedAfter;
    };
    const UUID made = UUID::random();  // stands for the new split's ID
    // The target is u1 in each case. The edge decides axis and order: u3 on top gives a vertical
    // division of u3 over u1, and the split takes the row of u1, leaving made, u2, sp. In the last
    // case sp is down to one tab, so s1 stands alone where sp stood.
    const std::vector<Case> cases{
        {"a neighbour on the right",
         u2.id,
         SplitEdge::right,
         sideBySide({u1.id, u2.id}, {0.5, 0.5}),
         {pinned.id},
         {made, u3.id, sp.id}},
        {"on top",
         u3.id,
         SplitEdge::top,
         sideBySide({u3.id, u1.id}, {0.5, 0.5}, SplitAxis::vertical),
         {pinned.id},
         {made, u2.id, sp.id}},
        // From the pinned side beside an unpinned tab: the split takes the pinned tab's place.
        {"a pinned tab",
         pinned.id,
         SplitEdge::left,
         sideBySide({pinned.id, u1.id}, {0.5, 0.5}),
         {made},
         {u2.id, u3.id, sp.id}},
        // Out of a split of two, which leaves its other tab in its place.
        {"a split member",
         s2.id,
         SplitEdge::right,
         sideBySide({u1.id, s2.id}, {0.5, 0.5}),
         {pinned.id},
         {made, u2.id, u3.id, s1.id}},
    };
    // The new split's ID is known only after splitTab has run, so the expected lists hold `made`
    // until then. The list is taken by value, which leaves the table as it was.
    auto replaced = [&](IDs list, const UUID& id) {
        std::replace(list.begin(), list.end(), made, id);
        return list;
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.name);
        Browser& store = reseed();
        const std::optional<UUID> result = store.splitTab(t.moved, t.edge, u1.id);
        ASSERT_TRUE(result);
        // The first pass looks at the Browser that did the split, the second at a fresh one that
        // has read the stored state. Both must show the same.
        for (bool restarted : {false, true}) {
            Browser& seen = restarted ? open() : store;
            const Split split = splitWithID(*result);
            EXPECT_EQ(split.layout, t.layout);
            EXPECT_EQ(split.focusedTabID, t.moved);
            for (const Tab& tab : split.tabs) {
                EXPECT_FALSE(tab.homeURL);
                // In the first case this shows that moving u2 clears the reminder it was seeded
                // with.
                EXPECT_FALSE(tab.reminder);
            }
            EXPECT_EQ(pinnedIDs(seen.activeSpace()), replaced(t.pinnedAfter, *result));
            EXPECT_EQ(unpinnedIDs(seen.activeSpace()), replaced(t.unpinnedAfter, *result));
            EXPECT_EQ(seen.activeSpace().visibleItemID, *result);
            expectWellFormedSplits(seen.state());
        }
        // By now `browser` is the reopened one, so this checks that the moved tab, which has the
        // focus, is loaded again at start.
        EXPECT_TRUE(browser->loadedTabIDs().contains(t.moved));
    }
}

TEST_F(BrowserSplitsTest, MovingAPaneWithinItsOwnSplitRebuildsTheLayoutInPlace) {
    Browser& store = open();
    store.showTab(s1.id);
    // Taking s2 out leaves a single pane for a moment, but the split must not be dissolved: the
    // answer is the old ID, and only the axis changes, from s1 beside s2 to s1 above s2.
    EXPECT_EQ(store.splitTab(s2.id, SplitEdge::bottom, s1.id), sp.id);
    const Split split = splitWithID(sp.id);
    EXPECT_EQ(split.layout, sideBySide({s1.id, s2.id}, {0.5, 0.5}, SplitAxis::vertical));
    EXPECT_EQ(split.focusedTabID, s2.id);
    EXPECT_EQ(unpinnedIDs(store.activeSpace()), (IDs{u1.id, u2.id, u3.id, sp.id}));
    EXPECT_EQ(store.activeSpace().visibleItemID, sp.id);
    expectWellFormedSplits(store.state());
}

TEST_F(BrowserSplitsTest, SplitTabWithARowJoinsTheItemHoldingThatTab) {
    // This form of splitTab takes no edge, and its target may be hidden. The moved tab goes right
    // after the target: u1 dropped on s1 gives s1, u1, s2.
    struct Case {
        const char* name;
        UUID moved, target;
        IDs splitTabs;
        // True when the target is already in a split, which then grows and keeps its ID. Otherwise
        // a new split is made around the target.
        bool keepsTargetSplitID;
        IDs pinnedAfter, unpinnedAfter;  // `made` stands for the split
    };
    const UUID made = UUID::random();
    // When either tab is pinned the split ends up among the pinned items, in the pinned tab's
    // place, even if the target was unpinned. Between unpinned tabs it takes the target's row: s1
    // dropped on u3 gives u1, u2, made, s2, with s2 left where sp was.
    const std::vector<Case> cases{
        {"a pinned tab onto a hidden unpinned tab",
         pinned.id,
         u2.id,
         {u2.id, pinned.id},
         false,
         {made},
         {u1.id, u3.id, sp.id}},
        {"one tab of a split of two onto a lone tab",
         s1.id,
         u3.id,
         {u3.id, s1.id},
         false,
         {pinned.id},
         {u1.id, u2.id, made, s2.id}},
        {"the visible tab onto a member of a split",
         u1.id,
         s1.id,
         {s1.id, u1.id, s2.id},
         true,
         {pinned.id},
         {u2.id, u3.id, made}},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.name);
        Browser& store = reseed();
        const std::optional<UUID> result = store.splitTab(t.moved, t.target);
        ASSERT_TRUE(result);
        if (t.keepsTargetSplitID) {
            EXPECT_EQ(*result, sp.id);
        }
        const Split split = splitWithID(*result);
        EXPECT_EQ(idsOf(split.tabs), t.splitTabs);
        EXPECT_EQ(split.focusedTabID, t.moved);
        // Defined inside the loop because it needs this case's result. In the last case it puts
        // sp's own ID in place of `made`.
        auto replaced = [&](IDs list) {
            std::replace(list.begin(), list.end(), made, *result);
            return list;
        };
        EXPECT_EQ(pinnedIDs(store.activeSpace()), replaced(t.pinnedAfter));
        EXPECT_EQ(unpinnedIDs(store.activeSpace()), replaced(t.unpinnedAfter));
        // The split is shown even if its target was hidden before.
        EXPECT_EQ(store.activeSpace().visibleItemID, *result);
        expectWellFormedSplits(store.state());
        expectWellFormedSplits(open().state());
    }
}

TEST_F(BrowserSplitsTest, OpenTabInSplitOpensANewFocusedPaneAndAnswersItsTab) {
    Browser& store = open();
    const URL address = url("https://new.example/");
    // The answer is the new tab's ID, not the split's as with createSplit and splitTab. The split
    // itself is therefore read from the visible item.
    const std::optional<UUID> opened = store.openTabInSplit(address, SplitEdge::right, u1.id);
    ASSERT_TRUE(opened);
    // Comparing with a Tab that has just an ID and an address shows that nothing else is set, such
    // as a reminder or a home address.
    EXPECT_EQ(found(*opened), (Tab{.id = *opened, .url = address}));
    const std::optional<SidebarItem> visible = store.visibleItem();
    ASSERT_TRUE(visible && visible->asSplit());
    EXPECT_EQ(idsOf(visible->asSplit()->tabs), (IDs{u1.id, *opened}));
    EXPECT_EQ(store.focusedTab()->id, *opened);
    EXPECT_EQ(unpinnedIDs(store.activeSpace()).front(), visible->id());
    EXPECT_TRUE(store.loadedTabIDs().contains(*opened));
    EXPECT_EQ(open().focusedTab()->id, *opened);
}

TEST_F(BrowserSplitsTest, FocusPaneMovesTheFocusToTheNeighbourTowardAnEdge) {
    Browser& store = open();
    EXPECT_FALSE(store.focusPane(SplitEdge::right));  // a lone tab is visible

    store.showTab(s1.id);
    EXPECT_TRUE(store.focusPane(SplitEdge::right));
    EXPECT_EQ(store.focusedTab()->id, s2.id);
    const BrowserState state = store.state();
    // Throws away the changes reported so far, so that the check below sees only what the two
    // refused moves report.
    takeChanges();
    // s2 is the right-hand pane of a single row, so there is no neighbour to its right or above
    // it. The focus stays put and nothing is reported.
    EXPECT_FALSE(store.focusPane(SplitEdge::right));
    EXPECT_FALSE(store.focusPane(SplitEdge::top));
    EXPECT_TRUE(takeChanges().empty());
    EXPECT_EQ(store.state(), state);
    EXPECT_EQ(open().focusedTab()->id, s2.id);
}

TEST_F(BrowserSplitsTest, ResizeDivisionSetsTheSizesOfTheDivisionOnThePath) {
    Browser& store = open();
    // An empty path means the outermost division. The sizes are weights: 1 and 3 add up to 4 and
    // are stored as 0.25 and 0.75.
    store.resizeDivision({}, sp.id, {1, 3});
    EXPECT_EQ(splitWithID(sp.id).layout, sideBySide({s1.id, s2.id}, {0.25, 0.75}));
    // A member's ID names its split too; a nested division is found by its path.
    store.showTab(s2.id);
    // Showing s2 first is needed, as a tab can go only beside a pane of the visible item. The pane
    // of s2 becomes a vertical division of s2 over u1 and keeps its share of 0.75.
    ASSERT_TRUE(store.splitTab(u1.id, SplitEdge::bottom, s2.id));
    // The path {1} leads to the second child of the outermost division. Weights 3 and 1 become
    // 0.75 and 0.25 there, while the outer sizes stay as they are.
    store.resizeDivision({1}, s1.id, {3, 1});
    const SplitLayout expected = SplitLayout::division(
        SplitAxis::horizontal, {SplitLayout::tab(s1.id), sideBySide({s2.id, u1.id}, {0.75, 0.25}, SplitAxis::vertical)},
        {0.25, 0.75});
    EXPECT_EQ(splitWithID(sp.id).layout, expected);
    EXPECT_EQ(store.focusedTab()->id, u1.id);
    // The result can be ignored: splitWithID reads the Browser just opened.
    open();
    EXPECT_EQ(splitWithID(sp.id).layout, expected);
}

TEST_F(BrowserSplitsTest, UnsplitTurnsTheSplitIntoLoneTabsInItsPlace) {
    // By a member's ID too, the split is dissolved as a whole and its focused tab shown.
    for (const UUID& given : {sp.id, s1.id}) {
        Browser& store = reseed();
        // Focuses the second tab, so that the visible item checked below must come from the focus
        // and not from the order of the tabs.
        store.showTab(s2.id);
        store.unsplit(given);
        EXPECT_EQ(unpinnedIDs(store.activeSpace()), (IDs{u1.id, u2.id, u3.id, s1.id, s2.id}));
        EXPECT_EQ(store.activeSpace().visibleItemID, s2.id);
    }

    // In the pinned items the tabs take their address as home again.
    Browser& store = *browser;
    // Goes on from the last pass of the loop, where s2 is visible. Neither tab given here has the
    // focus, so it falls to the pinned one, which is shown after unsplit.
    const UUID pinnedSplit = *store.createSplit({pinned.id, u1.id});
    store.unsplit(pinnedSplit);
    EXPECT_EQ(pinnedIDs(store.activeSpace()), (IDs{pinned.id, u1.id}));
    // u1 began as an unpinned tab and comes out as a pinned one, since the split stood among the
    // pinned items.
    EXPECT_EQ(found(u1.id).homeURL, u1.url);
    EXPECT_EQ(found(pinned.id).homeURL, pinned.url);
    EXPECT_EQ(store.activeSpace().visibleItemID, pinned.id);
    EXPECT_EQ(pinnedIDs(open().activeSpace()), (IDs{pinned.id, u1.id}));
}

TEST_F(BrowserSplitsTest, RequestsThatDoNotApplyAnswerNothingAndSaveNothing) {
    const UUID unknown = UUID::random();
    const URL address = url("https://x.example/");
    const std::vector<NamedOperation> cases{
        {"a split of one tab and a favorite",
         [&](Browser& s) {
             // A favorite does not count, which leaves u2 alone, and a split needs two tabs.
             EXPECT_FALSE(s.createSplit({u2.id, f1.id}));
         }},
        {"a split of a split and its member",
         [&](Browser& s) {
             // Neither a split nor one of its members is a lone tab, so again just u2 is left.
             EXPECT_FALSE(s.createSplit({sp.id, s1.id, u2.id}));
         }},
        {"a split of nothing", [&](Browser& s) { EXPECT_FALSE(s.createSplit({})); }},
        {"a tab beside itself", [&](Browser& s) { EXPECT_FALSE(s.splitTab(u1.id, SplitEdge::left, u1.id)); }},
        {"a favorite beside a pane", [&](Browser& s) { EXPECT_FALSE(s.splitTab(f1.id, SplitEdge::left, u1.id)); }},
        {"a tab beside a hidden tab", [&](Browser& s) { EXPECT_FALSE(s.splitTab(u2.id, SplitEdge::left, u3.id)); }},
        {"another space's tab beside a pane",
         [&](Browser& s) { EXPECT_FALSE(s.splitTab(b1.id, SplitEdge::left, u1.id)); }},
        {"a tab onto its own row", [&](Browser& s) { EXPECT_FALSE(s.splitTab(u2.id, u2.id)); }},
        {"a favorite onto a row", [&](Browser& s) { EXPECT_FALSE(s.splitTab(f1.id, u2.id)); }},
        {"a tab onto a favorite", [&](Browser& s) { EXPECT_FALSE(s.splitTab(u2.id, f1.id)); }},
        {"a tab onto another space's tab", [&](Browser& s) { EXPECT_FALSE(s.splitTab(u2.id, b1.id)); }},
        {"an unknown tab onto a row", [&](Browser& s) { EXPECT_FALSE(s.splitTab(unknown, u2.id)); }},
        {"a tab onto a split's own ID", [&](Browser& s) { EXPECT_FALSE(s.splitTab(u2.id, sp.id)); }},
        {"a new pane beside a hidden tab",
         [&](Browser& s) { EXPECT_FALSE(s.openTabInSplit(address, SplitEdge::right, u2.id)); }},
        {"focusing beside a lone tab", [&](Browser& s) { EXPECT_FALSE(s.focusPane(SplitEdge::left)); }},
        {"sizes with a zero",
         [&](Browser& s) {
             s.resizeDivision({}, sp.id, {0, 1});
         }},
        {"too few sizes", [&](Browser& s) { s.resizeDivision({}, sp.id, {1}); }},
        {"a path outside the children",
         [&](Browser& s) {
             // The outermost division of sp has the children 0 and 1, so index 2 leads nowhere.
             s.resizeDivision({2}, sp.id, {1, 1});
         }},
        {"resizing a lone tab",
         [&](Browser& s) {
             s.resizeDivision({}, u1.id, {1, 1});
         }},
        {"the sizes it has",
         [&](Browser& s) {
             // 2 and 2 come to 0.5 each, the shares sp has already. Setting them again must not
             // count as a change.
             s.resizeDivision({}, sp.id, {2, 2});
         }},
        {"unsplitting a lone tab", [&](Browser& s) { s.unsplit(u1.id); }},
        {"unsplitting an unknown ID", [&](Browser& s) { s.unsplit(unknown); }},
    };
    Browser& store = open();
    expectNoEffect(store, cases);

    // Beside a visible favorite nothing is split, not even a new pane.
    store.showTab(f1.id);
    // Taken after showTab, because showing the favorite is itself a change to the state.
    const BrowserState showingFavorite = store.state();
    EXPECT_FALSE(store.openTabInSplit(address, SplitEdge::right, f1.id));
    EXPECT_FALSE(store.splitTab(u2.id, SplitEdge::right, f1.id));
    EXPECT_EQ(store.state(), showingFavorite);
    // A request that does not apply is a normal answer, not a failure, so nothing is logged.
    EXPECT_TRUE(errors().empty());
}

TEST_F(BrowserSplitsTest, SplitsWorkTheSameInAPrivateWindow) {
    Browser& store = openPrivate();
    const UUID first = store.openTab(url("https://first.example/"));
    const UUID second = store.openTab(url("https://second.example/"));
    const std::optional<UUID> made = store.createSplit({first, second});
    ASSERT_TRUE(made);
    EXPECT_EQ(store.visibleItem()->id(), *made);
    // `first` is a pane of the visible split, so the third tab joins that split. It keeps the ID
    // `made`, which unsplit relies on below.
    const std::optional<UUID> opened = store.openTabInSplit(url("https://third.example/"), SplitEdge::bottom, first);
    ASSERT_TRUE(opened);
    EXPECT_EQ(store.focusedTab()->id, *opened);
    store.unsplit(*made);
    EXPECT_EQ(store.activeSpace().unpinnedItems.size(), 3u);
    // The third tab had the focus, so it is the one shown once the split is gone.
    EXPECT_EQ(store.activeSpace().visibleItemID, *opened);
}
