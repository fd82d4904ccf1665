#include <cmath>
#include <functional>
#include <limits>

#include "support/StoreFixture.h"

using namespace korvalin;
using namespace korvalin::storetest;

namespace {

constexpr double month = Space::defaultArchivePeriod;

// Profiles home (default) and work. Space A (home, active, the default period):
// pinned `pinned`, then unpinned v (visible), old (idle exactly one period),
// split s1|s2, `reminded` (with a reminder), fresh (a second short of the
// period), noIdle (no idle time), split m1|m2 (m2 fresh) and split r1|r2 (r2
// with a reminder). Space B (home, 12 hours): b1 (visible), b2. Space C (work,
// 7 days): c1. Home favorite `fav` has shown an unread count. Every idle time
// but fresh's and m2's lies one period back, v's too although it is visible.
struct BrowserIdleTest : StoreTest {
    Profile home{UUID::random(), "Default", true};
    Profile work{UUID::random(), "Work", false};
    Tab pinned = makePinnedTab("https://pinned.example/");
    Tab v = makeTab("https://v.example/");
    Tab old = makeTab("https://old.example/");
    Tab s1 = makeTab("https://s1.example/");
    Tab s2 = makeTab("https://s2.example/");
    Tab reminded = makeTab("https://reminded.example/");
    Tab fresh = makeTab("https://fresh.example/");
    Tab noIdle = makeTab("https://no-idle.example/");
    Tab m1 = makeTab("https://m1.example/");
    Tab m2 = makeTab("https://m2.example/");
    Tab r1 = makeTab("https://r1.example/");
    Tab r2 = makeTab("https://r2.example/");
    Tab b1 = makeTab("https://b1.example/");
    Tab b2 = makeTab("https://b2.example/");
    Tab c1 = makeTab("https://c1.example/");
    Tab fav = makePinnedTab("https://fav.example/");
    Split split, mixed, withReminder;
    UUID a, b, c;

    void SetUp() override {
        const Date periodAgo = now.adding(-month);
        for (Tab* tab : {&pinned, &v, &old, &s1, &s2, &reminded, &m1, &r1, &r2, &fav}) tab->idleSince = periodAgo;
        fresh.idleSince = m2.idleSince = now.adding(-month + 1);
        for (Tab* tab : {&b1, &b2, &c1}) tab->idleSince = now.adding(-50'000);
        reminded.reminder = r2.reminder = now.adding(100'000);
        fav.hasShownUnreadCount = true;
        split = makeSplit({s1, s2});
        mixed = makeSplit({m1, m2});
        withReminder = makeSplit({r1, r2});

        Space spaceA = makeSpace(home.id, "A");
        spaceA.pinnedItems = {tabItem(pinned)};
        spaceA.unpinnedItems = {
            tabItem(v),     tabItem(old),    SidebarItem::split(split), tabItem(reminded),
            tabItem(fresh), tabItem(noIdle), SidebarItem::split(mixed), SidebarItem::split(withReminder)};
        spaceA.visibleItemID = v.id;
        Space spaceB = makeSpace(home.id, "B");
        spaceB.archivePeriod = 43'200;
        spaceB.unpinnedItems = {tabItem(b1), tabItem(b2)};
        spaceB.visibleItemID = b1.id;
        Space spaceC = makeSpace(work.id, "C");
        spaceC.archivePeriod = 604'800;
        spaceC.unpinnedItems = {tabItem(c1)};
        a = spaceA.id;
        b = spaceB.id;
        c = spaceC.id;
        BrowserState state = makeState(spaceA);
        state.spaces.push_back(spaceB);
        state.spaces.push_back(spaceC);
        state.favorites[home.id] = {fav};
        seed({home, work}, state);
    }

    // Loads a tab and hides it again behind v: it idles from now.
    void loadHidden(Browser& store, const UUID& id) {
        store.showTab(id);
        store.showTab(v.id);
    }

    static std::vector<UUID> unpinnedIDs(const Space& space) {
        return idsOf(std::vector<SidebarItem>(space.unpinnedItems.begin(), space.unpinnedItems.end()));
    }
};

}  // namespace

TEST_F(BrowserIdleTest, ArchivesItemsIdleForTheirSpacesPeriodInOnePassAndStoresIt) {
    Browser& store = open();
    WriteWatch appWrites(appDatabase());
    WriteWatch homeWrites(profileDatabase(home.id));
    WriteWatch workWrites(profileDatabase(work.id));
    takeChanges();

    store.archiveIdleItems();

    // Kept: the visible tab, a reminder anywhere in an item, too short an idle
    // time on any tab, no idle time, pinned items and favorites.
    EXPECT_EQ(unpinnedIDs(spaceWithID(store, a)),
              (std::vector<UUID>{v.id, reminded.id, fresh.id, noIdle.id, mixed.id, withReminder.id}));
    EXPECT_EQ(spaceWithID(store, a).pinnedItems.size(), 1u);
    EXPECT_EQ(store.favorites().size(), 1u);
    EXPECT_EQ(spaceWithID(store, a).visibleItemID, v.id);
    // B archives by its 12 hours, although b1 is its visible item; it then
    // shows its Profile's favorite. C's 7 days have not passed.
    EXPECT_TRUE(spaceWithID(store, b).unpinnedItems.empty());
    EXPECT_EQ(spaceWithID(store, b).visibleItemID, fav.id);
    EXPECT_EQ(unpinnedIDs(spaceWithID(store, c)), std::vector<UUID>{c1.id});

    // Newest first: in the order of the pass, each in front of the last.
    ASSERT_EQ(archiveIDs(store.archive()), (std::vector<UUID>{b2.id, b1.id, split.id, old.id}));
    for (const ArchivedItem& item : store.archive()) {
        EXPECT_EQ(item.archivedAt, now);
        for (const Tab& tab : item.item.tabs()) {
            EXPECT_FALSE(tab.idleSince.has_value());
            EXPECT_FALSE(tab.reminder.has_value());
        }
    }
    EXPECT_EQ(store.archive()[2].spaceID, a);
    EXPECT_EQ(store.archive()[0].spaceID, b);
    EXPECT_EQ(takeChanges(), (std::vector<BrowserField>{BrowserField::state, BrowserField::archives}));
    EXPECT_TRUE(appWrites.wroteSinceLastAsked());
    EXPECT_TRUE(homeWrites.wroteSinceLastAsked());
    EXPECT_FALSE(workWrites.wroteSinceLastAsked());
    EXPECT_TRUE(errors().empty());

    // A second pass finds nothing more and writes nothing.
    store.archiveIdleItems();
    EXPECT_TRUE(takeChanges().empty());
    EXPECT_FALSE(appWrites.wroteSinceLastAsked());
    EXPECT_FALSE(homeWrites.wroteSinceLastAsked());

    // Items archived at the same time load in the order they were written.
    const BrowserState state = store.state();
    const std::vector<ArchivedItem> archive = store.archive();
    Browser& restarted = open();
    EXPECT_EQ(restarted.state(), state);
    EXPECT_EQ(restarted.archive(), (std::vector<ArchivedItem>{archive[3], archive[1], archive[0], archive[2]}));
}

TEST_F(BrowserIdleTest, ATabPlayingMediaKeepsItsItemUntilAFullPeriodAfterItStops) {
    Browser& store = open();
    loadHidden(store, old.id);
    store.tabMediaDidChange(old.id, true);
    advance(month + 1);

    store.archiveIdleItems();
    EXPECT_TRUE(spaceWithID(store, a).location(old.id).has_value());
    EXPECT_FALSE(spaceWithID(store, a).location(fresh.id).has_value());  // the others still go

    advance(10);
    store.tabMediaDidChange(old.id, false);
    EXPECT_EQ(anyTab(browser->state(), old.id)->idleSince, now);
    advance(month - 1);
    store.archiveIdleItems();
    EXPECT_TRUE(spaceWithID(store, a).location(old.id).has_value());
    advance(1);
    store.archiveIdleItems();
    EXPECT_FALSE(spaceWithID(store, a).location(old.id).has_value());
    EXPECT_EQ(store.archive().front().id(), old.id);
}

TEST_F(BrowserIdleTest, AnItemTheArchiveRefusesStaysWhileTheOthersAreArchivedAndRemoved) {
    Browser& store = open();
    refuse(profileDatabase(home.id), "INSERT", "archivedTab", "NEW.url = 'https://old.example/'");

    store.archiveIdleItems();
    EXPECT_EQ(unpinnedIDs(spaceWithID(store, a)),
              (std::vector<UUID>{v.id, old.id, reminded.id, fresh.id, noIdle.id, mixed.id, withReminder.id}));
    EXPECT_EQ(archiveIDs(store.archive()), (std::vector<UUID>{b2.id, b1.id, split.id}));
    EXPECT_EQ(errors(), std::vector<std::string>{"Archiving Sidebar Item " + old.id.string() + " failed: refused"});

    const BrowserState state = store.state();
    Browser& restarted = open();
    EXPECT_EQ(restarted.state(), state);
    EXPECT_EQ(archiveIDs(restarted.archive()), (std::vector<UUID>{b1.id, b2.id, split.id}));
}

TEST_F(BrowserIdleTest, PrivateWindowUnloadsHiddenTabsButNeverArchives) {
    Browser& store = openPrivate();
    store.openTab(url("https://first.example/"));
    const UUID second = store.openTab(url("https://second.example/"));
    advance(month * 2);
    const BrowserState state = store.state();
    takeChanges();

    store.archiveIdleItems();
    EXPECT_EQ(store.state(), state);
    EXPECT_TRUE(store.archive().empty());
    EXPECT_TRUE(takeChanges().empty());

    store.unloadHiddenTabs();
    EXPECT_EQ(store.loadedTabIDs(), ids({second}));
}

TEST_F(BrowserIdleTest, UnloadsTabsHiddenForTheDelayOnlyAndWritesNothing) {
    Browser& store = open();
    // Loaded at start: the visible tab, although its stored idle time is old,
    // and the favorite that has shown an unread count.
    EXPECT_EQ(store.loadedTabIDs(), ids({v.id, fav.id}));
    EXPECT_EQ(idsOf(store.favoritesStayingLoaded()), std::vector<UUID>{fav.id});
    store.unloadHiddenTabs();
    EXPECT_EQ(store.loadedTabIDs(), ids({v.id, fav.id}));

    // old hides at T, fresh at T + 1; b1 hides at T + 1 as B's visible item
    // when A is shown again, and idles although B still shows it.
    const Date t = now;
    loadHidden(store, old.id);
    advance(1);
    store.showTab(fresh.id);
    store.switchToSpace(b);
    store.switchToSpace(a);
    store.showTab(v.id);
    EXPECT_EQ(anyTab(browser->state(), old.id)->idleSince, t);
    EXPECT_EQ(anyTab(browser->state(), b1.id)->idleSince, t.adding(1));
    EXPECT_EQ(store.loadedTabIDs(), ids({v.id, fav.id, old.id, fresh.id, b1.id}));
    store.tabLoadingDidChange(old.id, 0.5);
    store.tabLoadingDidChange(fresh.id, 0.5);

    now = t.adding(1800);
    const BrowserState state = store.state();
    WriteWatch appWrites(appDatabase());
    takeChanges();
    store.unloadHiddenTabs();
    EXPECT_EQ(store.loadedTabIDs(), ids({v.id, fav.id, fresh.id, b1.id}));
    EXPECT_EQ(store.loadingProgress(), (std::map<UUID, double>{{fresh.id, 0.5}}));
    EXPECT_EQ(takeChanges(), (std::vector<BrowserField>{BrowserField::loadedTabIDs, BrowserField::loadingProgress}));
    EXPECT_EQ(store.state(), state);
    EXPECT_FALSE(appWrites.wroteSinceLastAsked());

    advance(1);
    store.unloadHiddenTabs();
    EXPECT_EQ(store.loadedTabIDs(), ids({v.id, fav.id}));
    EXPECT_TRUE(errors().empty());
}

TEST_F(BrowserIdleTest, MediaReportsKeepLoadedTabsFromIdlingAndRestartTheirIdleTime) {
    Browser& store = open();
    // A report for a tab that is not loaded is dropped: once loaded, fresh idles.
    store.tabMediaDidChange(fresh.id, true);
    loadHidden(store, fresh.id);
    loadHidden(store, old.id);
    store.tabMediaDidChange(old.id, true);

    advance(5000);
    store.unloadHiddenTabs();
    EXPECT_EQ(store.loadedTabIDs(), ids({v.id, fav.id, old.id}));

    // Stopping restarts the idle time of a hidden tab and saves it...
    const Date stopped = now;
    store.tabMediaDidChange(old.id, false);
    EXPECT_EQ(anyTab(browser->state(), old.id)->idleSince, stopped);
    EXPECT_EQ(anyTab(open().state(), old.id)->idleSince, stopped);
    // ...but not when the tab was not playing, nor for the visible tab.
    Browser& restarted = open();
    loadHidden(restarted, old.id);
    const Date hiddenAgain = now;
    advance(100);
    restarted.tabMediaDidChange(old.id, false);
    restarted.tabMediaDidChange(v.id, true);
    restarted.tabMediaDidChange(v.id, false);
    EXPECT_EQ(anyTab(browser->state(), old.id)->idleSince, hiddenAgain);
    EXPECT_FALSE(anyTab(browser->state(), v.id)->idleSince.has_value());

    advance(1700);
    restarted.unloadHiddenTabs();
    EXPECT_EQ(restarted.loadedTabIDs(), ids({v.id, fav.id}));
}

TEST_F(BrowserIdleTest, SetArchivePeriodTakesOnlyAFinitePositiveNumberOfSeconds) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double infinity = std::numeric_limits<double>::infinity();
    for (double refused : {0.0, -43'200.0, nan, infinity, -infinity}) {
        SCOPED_TRACE(refused);
        Browser& store = open();
        WriteWatch appWrites(appDatabase());
        takeChanges();
        store.setArchivePeriod(refused);
        EXPECT_EQ(store.activeSpace().archivePeriod, month);
        EXPECT_TRUE(takeChanges().empty());
        EXPECT_FALSE(appWrites.wroteSinceLastAsked());
    }

    Browser& store = open();
    store.setArchivePeriod(86'400);
    EXPECT_EQ(store.activeSpace().archivePeriod, 86'400);
    EXPECT_EQ(spaceWithID(store, b).archivePeriod, 43'200);
    EXPECT_EQ(open().activeSpace().archivePeriod, 86'400);
    // The new period rules the next pass: fresh, idle just under a month, goes now.
    browser->archiveIdleItems();
    EXPECT_FALSE(spaceWithID(*browser, a).location(fresh.id).has_value());
    EXPECT_TRUE(errors().empty());
}

TEST_F(BrowserIdleTest, LoadingProgressIsKeptForLoadedTabsAndReadForTheFocusedPane) {
    Browser& store = open();
    store.showTab(s2.id);  // the split, focused on s2
    takeChanges();

    store.tabLoadingDidChange(s1.id, 0.2);
    EXPECT_EQ(store.focusedTabLoadingProgress(), std::nullopt);
    store.tabLoadingDidChange(s2.id, 0.4);
    EXPECT_EQ(store.focusedTabLoadingProgress(), 0.4);
    // Every report is announced, even one that repeats the value.
    store.tabLoadingDidChange(s2.id, 0.4);
    EXPECT_EQ(takeChanges(), std::vector<BrowserField>(3, BrowserField::loadingProgress));

    store.tabLoadingDidChange(s2.id, std::nullopt);
    EXPECT_EQ(store.focusedTabLoadingProgress(), std::nullopt);
    EXPECT_EQ(store.loadingProgress(), (std::map<UUID, double>{{s1.id, 0.2}}));
    takeChanges();

    // Reports for tabs that are not loaded, or that do not exist, are dropped.
    store.tabLoadingDidChange(c1.id, 0.7);
    store.tabLoadingDidChange(UUID::random(), 0.7);
    EXPECT_EQ(store.loadingProgress(), (std::map<UUID, double>{{s1.id, 0.2}}));
    EXPECT_TRUE(takeChanges().empty());

    // Without a visible item there is no focused tab.
    Browser& empty = openPrivate();
    EXPECT_EQ(empty.focusedTabLoadingProgress(), std::nullopt);
}

TEST_F(BrowserIdleTest, WhenMemoryRunsLowHiddenTabsGoAtOnceButMediaAndUnreadCountsStay) {
    Browser& store = open();
    loadHidden(store, old.id);
    loadHidden(store, fresh.id);
    loadHidden(store, b2.id);  // in another space: hidden as well
    store.tabMediaDidChange(fresh.id, true);
    ASSERT_EQ(store.loadedTabIDs(), ids({v.id, fav.id, old.id, fresh.id, b2.id}));

    logged.clear();
    EXPECT_EQ(store.reclaimHiddenTabs(), 2u);
    EXPECT_EQ(store.loadedTabIDs(), ids({v.id, fav.id, fresh.id}));
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0].level, LogLevel::info);
    EXPECT_EQ(logged[0].message, "Memory runs low; hidden tabs unloaded: 2");

    EXPECT_EQ(store.reclaimHiddenTabs(), 0u);
    EXPECT_EQ(store.loadedTabIDs(), ids({v.id, fav.id, fresh.id}));
}
