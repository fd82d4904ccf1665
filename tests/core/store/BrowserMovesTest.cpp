/*
 * Checks how a Browser store rearranges tabs, splits, pinned items and favorites within a space,
 * between spaces and in a private window. The fixture seeds three spaces in two Profiles, and the
 * tests move items and compare the resulting ID order and tab fields with the fixture's own Tab
 * members, which keep their seeded values. Table-driven tests with effects start each case from
 * reseed(), so no case builds on the one before. Many tests look twice, first at the live store
 * and then at one reopened with open(), to show that the change was stored as well as made in
 * memory.
 */
#include <functional>

#include "SplitChecks.h"
#include "support/StoreFixture.h"

using namespace korvalin;
using namespace korvalin::storetest;

namespace {

// Profiles home (default) and work. Space A (home, active): pinned `pinned`
// (navigated away from its home) and split ps1|ps2, then unpinned u1
// (visible), split s1|s2 and u2. Space B (home): pinned bp, unpinned b1.
// Space C (work): c1. Favorites: home f1 (away from home, has shown an unread
// count), f2; work w1. Hidden tabs idle since `long ago`, except f2.
struct BrowserMovesTest : StoreTest {
    // Must stay above the tabs: members are initialized in declaration order, and hidden() reads
    // this date in their initializers. Its value differs from the test clock's now, which lets a
    // test tell an untouched idle time from a restarted one.
    const Date longAgo{600'000'000};
    Profile home{UUID::random(), "Default", true};
    Profile work{UUID::random(), "Work", false};
    Tab pinned = hidden(makePinnedTab("https://pinned.example/"));
    Tab ps1 = hidden(makeTab("https://ps1.example/"));
    Tab ps2 = hidden(makeTab("https://ps2.example/"));
    Tab u1 = makeTab("https://u1.example/");
    Tab s1 = hidden(makeTab("https://s1.example/"));
    Tab s2 = hidden(makeTab("https://s2.example/"));
    Tab u2 = hidden(makeTab("https://u2.example/"));
    Tab bp = hidden(makePinnedTab("https://bp.example/"));
    // Neither b1 nor c1 gets an idle time, since each is the visible item of its own space.
    Tab b1 = makeTab("https://b1.example/");
    Tab c1 = makeTab("https://c1.example/");
    Tab f1 = hidden(makePinnedTab("https://f1.example/"));
    // Hidden but without an idle time, unlike f1: the case of a tab that has none to restart when
    // it moves.
    Tab f2 = makePinnedTab("https://f2.example/");
    Tab w1 = makePinnedTab("https://w1.example/");
    Split ps, sp;
    UUID a, b, c;

    // The tabs get their special fields before makeSplit takes them, so that ps holds ps2 with its
    // home address. Space IDs are drawn here and not in SetUp, which only reads these members and
    // so describes the same layout under the same IDs however often it runs.
    BrowserMovesTest() {
        // Current and home address differ here and in f1, so a test can tell which of the two a
        // move keeps and can see a reset take effect.
        pinned.url = url("https://pinned.example/away");
        pinned.reminder = Date{800'000'000};
        // Stored before splits cleared home addresses: a member that still has one.
        ps2.homeURL = url("https://ps2.example/home");
        f1.url = url("https://f1.example/away");
        f1.hasShownUnreadCount = true;
        // Lets the whole-tab comparison in the favorites test show that a reminder survives the
        // move.
        u2.reminder = Date{800'000'000};
        ps = makeSplit({ps1, ps2});
        sp = makeSplit({s1, s2});
        a = UUID::random();
        b = UUID::random();
        c = UUID::random();
    }

    // Takes and returns the tab by value, so it can wrap a freshly made tab in a member
    // initializer.
    Tab hidden(Tab tab) const {
        tab.idleSince = longAgo;
        return tab;
    }

    void SetUp() override {
        Space spaceA{.id = a, .name = "A", .profileID = home.id};
        spaceA.pinnedItems = {tabItem(pinned), SidebarItem::split(ps)};
        spaceA.unpinnedItems = {tabItem(u1), SidebarItem::split(sp), tabItem(u2)};
        spaceA.visibleItemID = u1.id;
        Space spaceB{.id = b, .name = "B", .profileID = home.id};
        spaceB.pinnedItems = {tabItem(bp)};
        spaceB.unpinnedItems = {tabItem(b1)};
        spaceB.visibleItemID = b1.id;
        Space spaceC{.id = c, .name = "C", .profileID = work.id};
        spaceC.unpinnedItems = {tabItem(c1)};
        spaceC.visibleItemID = c1.id;
        BrowserState state = makeState(spaceA);
        state.spaces.push_back(spaceB);
        state.spaces.push_back(spaceC);
        // Favorites belong to a Profile, not to a space: A and B share f1 and f2, while w1 is out
        // of reach from A.
        state.favorites[home.id] = {f1, f2};
        state.favorites[work.id] = {w1};
        seed({home, work}, state);
    }

    // A split counts as one item under its own ID, so expected lists name ps.id or sp.id. A
    // member's ID appears in them only once the tab has left its split.
    static std::vector<UUID> pinnedIDs(const Space& space) { return idsOf(space.pinnedItems); }
    static std::vector<UUID> unpinnedIDs(const Space& space) { return idsOf(space.unpinnedItems); }
};

using IDs = std::vector<UUID>;

}  // namespace

TEST_F(BrowserMovesTest, MoveItemLandsDirectlyBeforeItsAnchorOrAtTheEndOfTheSection) {
    struct Case {
        const char* name;
        UUID moved;
        SidebarSection to;
        // No value asks for the end of the target section.
        std::optional<UUID> before;
        IDs pinnedAfter, unpinnedAfter, favoritesAfter;
    };
    const auto pinnedSection = SidebarSection::pinned;
    const auto unpinnedSection = SidebarSection::unpinned;
    // An anchor counts only if it stands in the target section: moving u1 to the pinned section
    // before u2, an unpinned item, gives pinned, ps, u1, just as with no anchor. A split of two
    // that loses a member dissolves, and the remaining tab takes its place: moving s1 before u1
    // turns u1, sp, u2 into s1, u1, s2, u2.
    const std::vector<Case> cases{
        {"an unpinned tab before the first pinned item",
         u1.id,
         pinnedSection,
         pinned.id,
         {u1.id, pinned.id, ps.id},
         {sp.id, u2.id},
         {f1.id, f2.id}},
        {"within the unpinned section, before an item further down",
         u1.id,
         unpinnedSection,
         u2.id,
         {pinned.id, ps.id},
         {sp.id, u1.id, u2.id},
         {f1.id, f2.id}},
        {"an anchor of the other section",
         u1.id,
         pinnedSection,
         u2.id,
         {pinned.id, ps.id, u1.id},
         {sp.id, u2.id},
         {f1.id, f2.id}},
        {"no anchor", u2.id, pinnedSection, std::nullopt, {pinned.id, ps.id, u2.id}, {u1.id, sp.id}, {f1.id, f2.id}},
        {"a whole split", sp.id, pinnedSection, ps.id, {pinned.id, sp.id, ps.id}, {u1.id, u2.id}, {f1.id, f2.id}},
        {"a tab out of a split of two",
         s1.id,
         unpinnedSection,
         u1.id,
         {pinned.id, ps.id},
         {s1.id, u1.id, s2.id, u2.id},
         {f1.id, f2.id}},
        {"a tab out of a pinned split",
         ps2.id,
         unpinnedSection,
         std::nullopt,
         {pinned.id, ps1.id},
         {u1.id, sp.id, u2.id, ps2.id},
         {f1.id, f2.id}},
        {"a favorite into the pinned section",
         f2.id,
         pinnedSection,
         pinned.id,
         {f2.id, pinned.id, ps.id},
         {u1.id, sp.id, u2.id},
         {f1.id}},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.name);
        Browser& store = reseed();
        store.moveItem(t.moved, t.to, t.before);
        // The live store has to be read in the first round, because the second one reopens and
        // checks what was stored.
        for (bool restarted : {false, true}) {
            Browser& seen = restarted ? open() : store;
            EXPECT_EQ(pinnedIDs(seen.activeSpace()), t.pinnedAfter);
            EXPECT_EQ(unpinnedIDs(seen.activeSpace()), t.unpinnedAfter);
            EXPECT_EQ(idsOf(seen.favorites()), t.favoritesAfter);
            // u1 stays the visible item even in the cases that move u1 itself to another section.
            EXPECT_EQ(seen.activeSpace().visibleItemID, u1.id);
            expectWellFormedSplits(seen.state());
        }
        EXPECT_TRUE(errors().empty());
    }
}

// Pinning gives a tab without a home address its current one, while a tab that has one keeps it:
// f1 stands at /away but is pinned with its original home. Unpinning clears the home address, also
// for a member that leaves a split.
TEST_F(BrowserMovesTest, AMovedLoneTabTakesTheHomeAddressOfItsSectionAndLosesItsUnreadFlag) {
    struct Case {
        const char* name;
        UUID moved;
        SidebarSection to;
        std::optional<URL> homeAfter;
    };
    const std::vector<Case> cases{
        {"an unpinned tab pinned", u1.id, SidebarSection::pinned, u1.url},
        {"a pinned tab unpinned", pinned.id, SidebarSection::unpinned, std::nullopt},
        {"a favorite pinned keeps its home", f1.id, SidebarSection::pinned, f1.homeURL},
        {"a favorite unpinned", f1.id, SidebarSection::unpinned, std::nullopt},
        {"a split member pinned", s1.id, SidebarSection::pinned, s1.url},
        {"a split member unpinned", ps2.id, SidebarSection::unpinned, std::nullopt},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.name);
        reseed().moveItem(t.moved, t.to, std::nullopt);
        for (bool restarted : {false, true}) {
            // Called for its effect only: found() takes no store, so reopening first is what makes
            // the second round check the stored tab.
            if (restarted) open();
            const Tab tab = found(t.moved);
            EXPECT_EQ(tab.homeURL, t.homeAfter);
            // Only f1 is seeded with the flag set, so its two cases are the ones that show it
            // being cleared. Leaving the favorites is enough, whichever section the tab goes to.
            EXPECT_FALSE(tab.hasShownUnreadCount);
        }
    }
}

// Pinned items and favorites both count as the pinned side. Moving within a section, or from
// unpinned to pinned, leaves the idle time as it was.
TEST_F(BrowserMovesTest, MovesFromThePinnedSideIntoTheUnpinnedSectionRestartHiddenTabsIdleTimes) {
    struct Case {
        const char* name;
        UUID moved;
        SidebarSection to;
        // The tabs whose idle time is checked: both members when a whole split moves, but only the
        // moved tab when it leaves its split.
        std::vector<UUID> tabs;
        bool restarts;
    };
    const std::vector<Case> cases{
        {"a pinned tab unpinned", pinned.id, SidebarSection::unpinned, {pinned.id}, true},
        {"a pinned split unpinned", ps.id, SidebarSection::unpinned, {ps1.id, ps2.id}, true},
        {"a member of a pinned split unpinned", ps1.id, SidebarSection::unpinned, {ps1.id}, true},
        {"a hidden favorite unpinned", f1.id, SidebarSection::unpinned, {f1.id}, true},
        {"an unpinned tab moved within its section", u2.id, SidebarSection::unpinned, {u2.id}, false},
        {"an unpinned tab pinned", u2.id, SidebarSection::pinned, {u2.id}, false},
        {"a pinned tab moved within its section", pinned.id, SidebarSection::pinned, {pinned.id}, false},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.name);
        Browser& store = reseed();
        // Sets the clock apart from the moment the store was opened, so an idle time equal to now
        // can only come from the move.
        advance(100);
        store.moveItem(t.moved, t.to, std::nullopt);
        // A restarted time must equal the current clock exactly; in the other cases the seeded
        // date must still be there.
        for (const UUID& id : t.tabs) EXPECT_EQ(found(id).idleSince, t.restarts ? now : longAgo);
    }

    // A favorite that never idled gets no idle time; a visible tab keeps none.
    Browser& store = reseed();
    store.moveItem(f2.id, SidebarSection::unpinned, std::nullopt);
    store.moveItem(u1.id, SidebarSection::pinned, std::nullopt);
    EXPECT_FALSE(found(f2.id).idleSince);
    EXPECT_FALSE(found(u1.id).idleSince);
    EXPECT_EQ(store.activeSpace().visibleItemID, u1.id);
}

// Pinning appends to the pinned section and unpinning puts the item at the top of the unpinned
// one. This differs from moveItem without an anchor, which goes to the end in both directions.
TEST_F(BrowserMovesTest, PinningAndUnpinningMoveWholeItemsBetweenTheEndAndTheTop) {
    Browser& store = open();
    EXPECT_TRUE(store.isPinned(pinned.id));
    EXPECT_TRUE(store.isPinned(ps.id));
    // isPinned answers only for whole items in the active space's pinned section. That rules out a
    // member of a pinned split, a favorite, an unpinned tab, a tab pinned in another space and an
    // unknown ID.
    for (const UUID& id : {ps1.id, f1.id, u1.id, bp.id, UUID::random()}) EXPECT_FALSE(store.isPinned(id));

    store.pinTab(sp.id);
    EXPECT_EQ(pinnedIDs(store.activeSpace()), (IDs{pinned.id, ps.id, sp.id}));
    store.togglePinned(u2.id);
    EXPECT_EQ(pinnedIDs(store.activeSpace()), (IDs{pinned.id, ps.id, sp.id, u2.id}));
    EXPECT_EQ(found(u2.id).homeURL, u2.url);

    store.unpinTab(pinned.id);
    // Only u1 is left below it, because sp and u2 were pinned above.
    EXPECT_EQ(unpinnedIDs(store.activeSpace()), (IDs{pinned.id, u1.id}));
    EXPECT_FALSE(found(pinned.id).homeURL);
    // Unpinning drops the home address but not the reminder.
    EXPECT_EQ(found(pinned.id).reminder, pinned.reminder);
    store.togglePinned(ps.id);
    EXPECT_EQ(unpinnedIDs(store.activeSpace()), (IDs{ps.id, pinned.id, u1.id}));

    Browser& again = open();
    EXPECT_EQ(pinnedIDs(again.activeSpace()), (IDs{sp.id, u2.id}));
    // Into an empty unpinned section: B's only unpinned tab went to A first.
    again.switchToSpace(b);
    // moveItemToSpace and unpinTab act on items of the active space, so the switch to B has to
    // come first. Moving b1 away leaves B with nothing but its pinned bp.
    again.moveItemToSpace(b1.id, a);
    again.unpinTab(bp.id);
    EXPECT_EQ(unpinnedIDs(again.activeSpace()), IDs{bp.id});
    EXPECT_TRUE(again.activeSpace().pinnedItems.empty());
}

TEST_F(BrowserMovesTest, MovingAnItemToAnotherSpaceKeepsItWholeAndUnloadsItAcrossProfiles) {
    // Same Profile: the visible tab stays loaded but starts idling; A shows its next item.
    Browser& store = open();
    // Without this step, an idle time set when the store opened would look the same as one set by
    // the move.
    advance(10);
    store.moveItemToSpace(u1.id, b);
    // An unpinned item arrives at the top of the other space's unpinned section, while a pinned
    // one, as checked below, goes to the end of its pinned section.
    EXPECT_EQ(unpinnedIDs(spaceWithID(store, b)), (IDs{u1.id, b1.id}));
    // The target space keeps showing its own item, and the window does not follow the moved tab
    // there.
    EXPECT_EQ(spaceWithID(store, b).visibleItemID, b1.id);
    EXPECT_EQ(store.activeSpace().id, a);
    EXPECT_EQ(store.activeSpace().visibleItemID, sp.id);
    EXPECT_TRUE(store.loadedTabIDs().contains(u1.id));
    EXPECT_EQ(found(u1.id).idleSince, now);

    // A pinned item keeps its home address and reminder and goes to the end.
    store.moveItemToSpace(pinned.id, b);
    EXPECT_EQ(pinnedIDs(spaceWithID(store, b)), (IDs{bp.id, pinned.id}));
    // Compares the whole tab, so the address it had navigated to and its old idle time must come
    // through unchanged too.
    EXPECT_EQ(found(pinned.id), pinned);

    // Another Profile: the split's loaded tabs are unloaded, announced with the move.
    ASSERT_TRUE(store.loadedTabIDs().contains(s1.id));
    // Discards what the earlier moves announced, so that the list taken next belongs to this move
    // alone.
    takeChanges();
    store.moveItemToSpace(sp.id, c);
    const std::vector<BrowserField> changed = takeChanges();
    // Looks only for this one field; which other fields the move announces, and in what order, is
    // left open.
    EXPECT_NE(std::find(changed.begin(), changed.end(), BrowserField::loadedTabIDs), changed.end());
    EXPECT_FALSE(store.loadedTabIDs().contains(s1.id));
    EXPECT_FALSE(store.loadedTabIDs().contains(s2.id));
    // u1 moved between spaces of the same Profile, so it has to stay loaded when the split crosses
    // to another one.
    EXPECT_TRUE(store.loadedTabIDs().contains(u1.id));
    EXPECT_EQ(spaceWithID(store, c).unpinnedItems.front().id(), sp.id);

    Browser& again = open();
    // A is left with u2 and ps after giving away u1, pinned and sp.
    EXPECT_EQ(unpinnedIDs(spaceWithID(again, a)), IDs{u2.id});
    EXPECT_EQ(pinnedIDs(spaceWithID(again, a)), IDs{ps.id});
    EXPECT_EQ(unpinnedIDs(spaceWithID(again, b)), (IDs{u1.id, b1.id}));
    EXPECT_EQ(unpinnedIDs(spaceWithID(again, c)), (IDs{sp.id, c1.id}));
    EXPECT_TRUE(errors().empty());
}

TEST_F(BrowserMovesTest, ResetTabToHomeLoadsTheHomeAddressAndShowsTheTab) {
    struct Case {
        const char* name;
        UUID tab;
        URL home;
        // The item the space shows afterwards. It can be a favorite's ID, and for a split member
        // it is the split's ID, so the focused tab is checked separately.
        UUID visibleAfter;
    };
    // Each tab here starts at an address other than its home, for instance ps2 at the site root
    // with its home at /home, so an ignored reset would fail the address check.
    const std::vector<Case> cases{
        {"a pinned tab", pinned.id, *pinned.homeURL, pinned.id},
        {"a favorite", f1.id, *f1.homeURL, f1.id},
        // Shown through its split, focused: a member's ID names no item.
        {"a split member with a home address", ps2.id, *ps2.homeURL, ps.id},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.name);
        reseed().resetTabToHome(t.tab);
        for (bool restarted : {false, true}) {
            // No reference to the reseeded store was kept above, so the live one is reached
            // through browser.
            Browser& seen = restarted ? open() : *browser;
            EXPECT_EQ(found(t.tab).url, t.home);
            EXPECT_EQ(seen.activeSpace().visibleItemID, t.visibleAfter);
            // The focus is checked after reopening as well, so for ps2 the split must also
            // remember which of its members had it.
            EXPECT_EQ(seen.focusedTab()->id, t.tab);
        }
    }
}

TEST_F(BrowserMovesTest, FavoritesTakeTabsInAtTheirPlaceAndGiveThemBackToTheTop) {
    struct Case {
        const char* name;
        // Takes the store as an argument because every case runs on a newly seeded one.
        std::function<void(Browser&)> operation;
        IDs favoritesAfter, pinnedAfter, unpinnedAfter;
    };
    // addToFavorites appends, moveToFavorites inserts directly before its anchor or at the end
    // without one, and removeFromFavorites puts the tab at the top of the unpinned section. Moving
    // f2 before f1 turns f1, f2 into f2, f1 and leaves both sections alone.
    const std::vector<Case> cases{
        {"adding an unpinned tab",
         [&](Browser& s) { s.addToFavorites(u2.id); },
         {f1.id, f2.id, u2.id},
         {pinned.id, ps.id},
         {u1.id, sp.id}},
        {"adding a pinned tab",
         [&](Browser& s) { s.addToFavorites(pinned.id); },
         {f1.id, f2.id, pinned.id},
         {ps.id},
         {u1.id, sp.id, u2.id}},
        {"the visible tab before a favorite",
         [&](Browser& s) { s.moveToFavorites(u1.id, f2.id); },
         {f1.id, u1.id, f2.id},
         {pinned.id, ps.id},
         {sp.id, u2.id}},
        {"a favorite before another",
         [&](Browser& s) { s.moveToFavorites(f2.id, f1.id); },
         {f2.id, f1.id},
         {pinned.id, ps.id},
         {u1.id, sp.id, u2.id}},
        {"a favorite to the end",
         [&](Browser& s) { s.moveToFavorites(f1.id, std::nullopt); },
         {f2.id, f1.id},
         {pinned.id, ps.id},
         {u1.id, sp.id, u2.id}},
        {"removing a favorite",
         [&](Browser& s) { s.removeFromFavorites(f1.id); },
         {f2.id},
         {pinned.id, ps.id},
         {f1.id, u1.id, sp.id, u2.id}},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.name);
        Browser& store = reseed();
        advance(20);
        t.operation(store);
        for (bool restarted : {false, true}) {
            Browser& seen = restarted ? open() : store;
            EXPECT_EQ(idsOf(seen.favorites()), t.favoritesAfter);
            EXPECT_EQ(pinnedIDs(seen.activeSpace()), t.pinnedAfter);
            EXPECT_EQ(unpinnedIDs(seen.activeSpace()), t.unpinnedAfter);
            // Holds even where u1 becomes a favorite itself: the space goes on showing it under
            // the same ID.
            EXPECT_EQ(seen.activeSpace().visibleItemID, u1.id);
        }
    }

    // What the tabs carry along: a home address in the favorites, none outside.
    Browser& store = reseed();
    advance(20);
    store.addToFavorites(u2.id);
    store.addToFavorites(pinned.id);
    // The home address is the only field that may change, so u2's reminder and old idle time have
    // to survive the move into the favorites.
    EXPECT_EQ(found(u2.id), [&] {
        Tab expected = u2;
        expected.homeURL = u2.url;
        return expected;
    }());
    // Had the move taken the current address as home, this would fail, since the tab stands at
    // /away.
    EXPECT_EQ(found(pinned.id), pinned);
    store.removeFromFavorites(f1.id);
    const Tab removed = found(f1.id);
    EXPECT_FALSE(removed.homeURL);
    EXPECT_FALSE(removed.hasShownUnreadCount);
    // Leaving the favorites for the unpinned section restarts the idle time, as moveItem does,
    // because f1 had one.
    EXPECT_EQ(removed.idleSince, now);
}

TEST_F(BrowserMovesTest, RequestsThatDoNotApplyAnnounceWriteAndLogNothing) {
    const UUID unknown = UUID::random();
    // The refusals follow a few rules. Requests reach only the active space and its Profile's
    // favorites. pinTab, unpinTab, addToFavorites and moveItemToSpace want a whole item and refuse
    // split members, which moveItem accepts. A move that would change nothing counts as no
    // request: u1 already stands directly before sp, and u2 is already last when no anchor is
    // given.
    const std::vector<NamedOperation> cases{
        {"pinning a favorite", [&](Browser& s) { s.pinTab(f1.id); }},
        {"pinning a pinned item", [&](Browser& s) { s.pinTab(pinned.id); }},
        {"pinning a split member", [&](Browser& s) { s.pinTab(s1.id); }},
        {"pinning another space's tab", [&](Browser& s) { s.pinTab(b1.id); }},
        {"pinning an unknown ID", [&](Browser& s) { s.pinTab(unknown); }},
        {"unpinning an unpinned tab", [&](Browser& s) { s.unpinTab(u1.id); }},
        {"unpinning a member of a pinned split", [&](Browser& s) { s.unpinTab(ps1.id); }},
        {"toggling an unknown ID", [&](Browser& s) { s.togglePinned(unknown); }},
        {"moving before itself", [&](Browser& s) { s.moveItem(u1.id, SidebarSection::pinned, u1.id); }},
        {"moving an unknown ID", [&](Browser& s) { s.moveItem(unknown, SidebarSection::pinned, std::nullopt); }},
        {"moving another space's tab", [&](Browser& s) { s.moveItem(b1.id, SidebarSection::pinned, std::nullopt); }},
        {"moving another Profile's favorite",
         [&](Browser& s) { s.moveItem(w1.id, SidebarSection::unpinned, std::nullopt); }},
        {"dropping an item where it is", [&](Browser& s) { s.moveItem(u1.id, SidebarSection::unpinned, sp.id); }},
        {"dropping the last item at the end",
         [&](Browser& s) { s.moveItem(u2.id, SidebarSection::unpinned, std::nullopt); }},
        {"moving to the active space", [&](Browser& s) { s.moveItemToSpace(u1.id, a); }},
        {"moving a favorite to a space", [&](Browser& s) { s.moveItemToSpace(f1.id, b); }},
        {"moving a split member to a space", [&](Browser& s) { s.moveItemToSpace(s1.id, b); }},
        {"moving to an unknown space", [&](Browser& s) { s.moveItemToSpace(u1.id, unknown); }},
        {"moving another space's tab to a space", [&](Browser& s) { s.moveItemToSpace(b1.id, c); }},
        {"resetting a tab without a home", [&](Browser& s) { s.resetTabToHome(u1.id); }},
        {"resetting another space's pinned tab", [&](Browser& s) { s.resetTabToHome(bp.id); }},
        {"resetting an unknown ID", [&](Browser& s) { s.resetTabToHome(unknown); }},
        {"adding a favorite again", [&](Browser& s) { s.addToFavorites(f1.id); }},
        {"adding a split member", [&](Browser& s) { s.addToFavorites(s1.id); }},
        {"adding a split", [&](Browser& s) { s.addToFavorites(sp.id); }},
        {"adding another space's tab", [&](Browser& s) { s.addToFavorites(b1.id); }},
        {"moving a favorite before itself", [&](Browser& s) { s.moveToFavorites(f1.id, f1.id); }},
        {"moving the last favorite to the end", [&](Browser& s) { s.moveToFavorites(f2.id, std::nullopt); }},
        {"removing a tab that is no favorite", [&](Browser& s) { s.removeFromFavorites(u1.id); }},
        {"removing another Profile's favorite", [&](Browser& s) { s.removeFromFavorites(w1.id); }},
    };
    // One store serves the whole list, so a case that did take effect would also change the layout
    // for the cases after it.
    expectNoEffect(open(), cases);
    EXPECT_TRUE(errors().empty());
}

TEST_F(BrowserMovesTest, APrivateWindowRefusesPinningAndFavoritesButReordersUnpinnedItems) {
    Browser& store = openPrivate();
    const UUID first = store.openTab(url("https://first.example/"));
    const UUID second = store.openTab(url("https://second.example/"));
    // Compared once after all five refused requests, so a failure does not tell which of them
    // changed the state.
    const BrowserState state = store.state();
    store.pinTab(first);
    store.togglePinned(first);
    store.moveItem(first, SidebarSection::pinned, std::nullopt);
    store.addToFavorites(first);
    store.moveToFavorites(second, std::nullopt);
    EXPECT_EQ(store.state(), state);

    // The same call with the pinned section as its target was refused above, so what decides is
    // the section and not moveItem itself.
    store.moveItem(first, SidebarSection::unpinned, second);
    EXPECT_EQ(unpinnedIDs(store.activeSpace()), (IDs{first, second}));
}
