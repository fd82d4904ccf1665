/*
 * Checks how a Browser looks up, opens, shows, closes and archives tabs across three Spaces and
 * two Profiles. SetUp seeds the state, and the tests open a Browser on it, act, and compare the
 * state, the loaded tabs and the archive, often again after reopening the store. The larger tests
 * walk a table of cases and reseed or rebuild the data for each one. Their tables hold functions
 * that take the fixture and pick the tab, Space or item a case is about. A movable clock, `now`
 * and advance(), makes idle times, reminders and archive dates exact.
 */
#include <functional>
#include <map>

#include "support/StoreFixture.h"

using namespace korvalin;
using namespace korvalin::storetest;

namespace {

// Profiles home (default) and work. Space A (home, active): pinned tab `pinned`
// and pinned split ps1|ps2, then unpinned u1 (visible), split s1|s2 and u2.
// Space B (home): b1, visible. Space C (work): c1, visible. Favorites: home
// f1 (has shown an unread count), f2; work w1. Some tabs carry reminders.
struct BrowserTabsTest : StoreTest {
    Profile home{UUID::random(), "Default", true};
    Profile work{UUID::random(), "Work", false};
    Tab pinned = makePinnedTab("https://pinned.example/");
    Tab ps1 = makeTab("https://ps1.example/");
    Tab ps2 = makeTab("https://ps2.example/");
    Tab u1 = makeTab("https://u1.example/");
    Tab s1 = makeTab("https://s1.example/");
    Tab s2 = makeTab("https://s2.example/");
    Tab u2 = makeTab("https://u2.example/");
    Tab b1 = makeTab("https://b1.example/");
    Tab c1 = makeTab("https://c1.example/");
    Tab f1 = makePinnedTab("https://f1.example/");
    Tab f2 = makePinnedTab("https://f2.example/");
    Tab w1 = makePinnedTab("https://w1.example/");
    // Both splits are filled in by SetUp, once their members have their reminders.
    Split pinnedSplit;
    Split split;
    // Copies of the IDs that makeSpace gives the three Spaces, kept so that tests can name a Space
    // after SetUp has ended.
    UUID a, b, c;

    void SetUp() override {
        // A split holds copies of its tabs, so all marks are set on the tabs before makeSplit
        // runs. Set afterwards, they would be on the fixture's tabs but not in the seeded state.
        const Date soon{800'000'000};
        pinned.reminder = soon;
        ps1.reminder = soon;
        u1.reminder = soon;
        s2.reminder = soon;
        // Gives u2 an idle time from the start, so that the archive test can see it dropped.
        u2.idleSince = Date{600'000'000};
        u2.reminder = soon;
        // This mark makes f1 load when the store opens, although it is not visible.
        f1.hasShownUnreadCount = true;
        f1.reminder = soon;
        f2.reminder = soon;
        pinnedSplit = makeSplit({ps1, ps2});
        split = makeSplit({s1, s2});

        Space spaceA = makeSpace(home.id, "A");
        spaceA.pinnedItems = {tabItem(pinned), SidebarItem::split(pinnedSplit)};
        spaceA.unpinnedItems = {tabItem(u1), SidebarItem::split(split), tabItem(u2)};
        spaceA.visibleItemID = u1.id;
        Space spaceB = makeSpace(home.id, "B");
        spaceB.unpinnedItems = {tabItem(b1)};
        spaceB.visibleItemID = b1.id;
        Space spaceC = makeSpace(work.id, "C");
        spaceC.unpinnedItems = {tabItem(c1)};
        spaceC.visibleItemID = c1.id;
        a = spaceA.id;
        b = spaceB.id;
        c = spaceC.id;
        BrowserState state = makeState(spaceA);
        state.spaces.push_back(spaceB);
        state.spaces.push_back(spaceC);
        // Spaces A and B share these favorites, as both belong to home. Space C shows w1 instead.
        state.favorites[home.id] = {f1, f2};
        state.favorites[work.id] = {w1};
        seed({home, work}, state);
    }
};

}  // namespace

TEST_F(BrowserTabsTest, QueriesAnswerForTheActiveSpaceAndItsProfile) {
    Browser& store = open();
    EXPECT_EQ(store.spaces().size(), 3u);
    EXPECT_EQ(store.activeSpace().id, a);
    EXPECT_EQ(store.favorites(), (std::vector<Tab>{f1, f2}));
    EXPECT_TRUE(store.isFavorite(f2.id));
    // w1 is a favorite, but of the other Profile, and the answers follow the Profile of the active
    // Space.
    EXPECT_FALSE(store.isFavorite(w1.id));
    EXPECT_FALSE(store.isFavorite(u1.id));
    EXPECT_EQ(store.visibleItem(), tabItem(u1));
    EXPECT_EQ(store.focusedTab(), u1);
    // u1 loads as the visible tab and f1 for its unread mark. b1 and c1 are visible only within
    // Spaces that are not active, so they stay unloaded.
    EXPECT_EQ(store.loadedTabIDs(), ids({u1.id, f1.id}));

    // tab() finds favorites, lone tabs and members of splits, in the pinned items as well as the
    // unpinned ones.
    for (const Tab& tab : {f2, pinned, ps2, s2, u2}) EXPECT_EQ(store.tab(tab.id), tab);
    // It answers nothing for a tab of another Space, a favorite of another Profile, a split's own
    // ID or an unknown ID.
    for (const UUID& id : {b1.id, w1.id, split.id, UUID::random()}) EXPECT_FALSE(store.tab(id));

    auto spaceIDs = [](const std::vector<Space>& spaces) {
        std::vector<UUID> result;
        for (const Space& space : spaces) result.push_back(space.id);
        return result;
    };
    EXPECT_EQ(spaceIDs(store.spaces(home.id)), (std::vector<UUID>{a, b}));
    EXPECT_EQ(spaceIDs(store.spaces(work.id)), std::vector<UUID>{c});

    store.showTab(s2.id);
    // The visible item and the focused tab part ways here: the item is the split, the tab is the
    // member that was shown.
    EXPECT_EQ(store.visibleItem()->id(), split.id);
    EXPECT_EQ(store.focusedTab()->id, s2.id);

    // Space C belongs to work, so switching changes the Profile too. The favorites become those of
    // work, and u1 can no longer be found.
    store.switchToSpace(c);
    EXPECT_EQ(store.favorites(), std::vector<Tab>{w1});
    EXPECT_EQ(store.tab(c1.id), c1);
    EXPECT_FALSE(store.tab(u1.id));
}

TEST_F(BrowserTabsTest, OpenTabPutsANewVisibleLoadedTabAtTheTop) {
    Browser& store = open();
    // Moves the clock on, so that the idle time u1 gets below is that of openTab and not of the
    // opening of the store.
    advance(30);
    const URL address = url("https://new.example/");
    const UUID opened = store.openTab(address);

    const Space& space = store.activeSpace();
    EXPECT_EQ(space.id, a);
    // Comparing with a Tab of just an ID and an address shows that it starts without a reminder or
    // an idle time.
    EXPECT_EQ(space.unpinnedItems.front(), tabItem(Tab{.id = opened, .url = address}));
    // The three seeded items, u1, the split and u2, and the new tab above them.
    EXPECT_EQ(space.unpinnedItems.size(), 4u);
    EXPECT_EQ(space.visibleItemID, opened);
    EXPECT_TRUE(store.loadedTabIDs().contains(opened));
    // u1 was visible until the new tab took its place, so its idle time starts at that moment.
    EXPECT_EQ(found(u1.id).idleSince, now);

    const Space stored = spaceWithID(open(), a);
    EXPECT_EQ(stored.unpinnedItems.front().id(), opened);
    EXPECT_EQ(stored.visibleItemID, opened);
}

TEST_F(BrowserTabsTest, OpenLinkLandsInTheSpaceOfItsSourceTab) {
    // `from` is the tab the link was in, `destination` the Space where the new tab lands, and
    // `active` the Space that is active afterwards. The last two differ when a link from another
    // Space opens behind.
    struct Case {
        const char* name;
        std::function<UUID(BrowserTabsTest&)> from;
        bool inBackground;
        std::function<UUID(BrowserTabsTest&)> destination;
        std::function<UUID(BrowserTabsTest&)> active;
    };
    auto spaceA = [](BrowserTabsTest& t) { return t.a; };
    // A favorite belongs to no Space. One of the active Profile opens its links in the active
    // Space, while w1, of work, sends them to Space C, the one Space work has.
    const std::vector<Case> cases{
        {"a tab, in front", [](auto& t) { return t.u1.id; }, false, spaceA, spaceA},
        {"a tab, behind", [](auto& t) { return t.u1.id; }, true, spaceA, spaceA},
        {"a tab inside a split", [](auto& t) { return t.s2.id; }, false, spaceA, spaceA},
        {"a tab of another space, in front", [](auto& t) { return t.b1.id; }, false, [](auto& t) { return t.b; },
         [](auto& t) { return t.b; }},
        {"a tab of another space, behind", [](auto& t) { return t.b1.id; }, true, [](auto& t) { return t.b; }, spaceA},
        {"a favorite of the active space's Profile", [](auto& t) { return t.f2.id; }, false, spaceA, spaceA},
        {"a favorite of another Profile, in front", [](auto& t) { return t.w1.id; }, false, [](auto& t) { return t.c; },
         [](auto& t) { return t.c; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Browser& store = reseed();
        // Kept as an ID, or nothing if no item is visible, so that it can be compared after the
        // Browser has changed its state.
        const std::optional<UUID> visibleBefore =
            store.visibleItem() ? std::optional(store.visibleItem()->id()) : std::nullopt;
        advance(5);
        // The last argument asks for a reminder on the new tab; the next test covers the case
        // where it is true.
        const std::optional<UUID> opened =
            store.openLink(url("https://link.example/"), c.from(*this), c.inBackground, false);
        ASSERT_TRUE(opened);
        const Space& destination = spaceWithID(store, c.destination(*this));
        EXPECT_EQ(destination.unpinnedItems.front().id(), *opened);
        EXPECT_EQ(store.activeSpace().id, c.active(*this));
        // A tab opened behind is loaded as well, though nobody has seen it yet.
        EXPECT_TRUE(store.loadedTabIDs().contains(*opened));
        const Tab tab = found(*opened);
        EXPECT_FALSE(tab.reminder);
        if (c.inBackground) {
            // A tab opened behind has never been visible, so it counts as idle from the moment it
            // opens.
            EXPECT_EQ(tab.idleSince, now);
            EXPECT_EQ(store.visibleItem() ? std::optional(store.visibleItem()->id()) : std::nullopt, visibleBefore);
        } else {
            // A tab opened in front is in view and has no idle time, and it becomes the visible
            // item of its Space.
            EXPECT_FALSE(tab.idleSince);
            EXPECT_EQ(destination.visibleItemID, *opened);
        }
    }
}

TEST_F(BrowserTabsTest, OpenLinkWithAReminderSetsOneOnlyOutsideAPrivateWindow) {
    Browser& store = open();
    store.setReminderDelay(60);
    // The reminder is due one delay after the clock's time: with a delay of 60, at `now` plus 60.
    const UUID opened = *store.openLink(url("https://later.example/"), u1.id, true, true);
    EXPECT_EQ(found(opened).reminder, now.adding(60));

    Browser& privateStore = openPrivate();
    // The link comes from a tab of the private window itself. Asking for a reminder there still
    // opens the tab, just without one.
    const UUID source = privateStore.openTab(url("https://private.example/"));
    const UUID linked = *privateStore.openLink(url("https://later.example/"), source, true, true);
    EXPECT_FALSE(found(linked).reminder);
}

TEST_F(BrowserTabsTest, ShowTabMakesTheTabVisibleInItsSpaceAndClearsItsReminder) {
    // `visibleItem` and `focusedTab` are given apart because they differ for splits: showing s2
    // makes the split visible and s2 focused.
    struct Case {
        const char* name;
        std::function<UUID(BrowserTabsTest&)> shown;
        std::function<UUID(BrowserTabsTest&)> space;
        std::function<UUID(BrowserTabsTest&)> visibleItem;
        std::function<UUID(BrowserTabsTest&)> focusedTab;
    };
    // A favorite of the active Profile is shown in the active Space, which stays A. Showing b1 or
    // w1 also switches, to Space B and Space C.
    const std::vector<Case> cases{
        {"the visible tab", [](auto& t) { return t.u1.id; }, [](auto& t) { return t.a; },
         [](auto& t) { return t.u1.id; }, [](auto& t) { return t.u1.id; }},
        {"a tab inside a split", [](auto& t) { return t.s2.id; }, [](auto& t) { return t.a; },
         [](auto& t) { return t.split.id; }, [](auto& t) { return t.s2.id; }},
        {"a tab inside a pinned split", [](auto& t) { return t.ps1.id; }, [](auto& t) { return t.a; },
         [](auto& t) { return t.pinnedSplit.id; }, [](auto& t) { return t.ps1.id; }},
        {"a favorite", [](auto& t) { return t.f2.id; }, [](auto& t) { return t.a; }, [](auto& t) { return t.f2.id; },
         [](auto& t) { return t.f2.id; }},
        {"a tab of another space", [](auto& t) { return t.b1.id; }, [](auto& t) { return t.b; },
         [](auto& t) { return t.b1.id; }, [](auto& t) { return t.b1.id; }},
        {"a favorite of another Profile", [](auto& t) { return t.w1.id; }, [](auto& t) { return t.c; },
         [](auto& t) { return t.w1.id; }, [](auto& t) { return t.w1.id; }},
        // A split's own ID shows the split and leaves its focus where it was.
        {"a split by its own ID", [](auto& t) { return t.split.id; }, [](auto& t) { return t.a; },
         [](auto& t) { return t.split.id; }, [](auto& t) { return t.s1.id; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Browser& store = reseed();
        // Lets time pass, so that the idle time of u1 must come from showTab.
        advance(5);
        store.showTab(c.shown(*this));
        EXPECT_EQ(store.activeSpace().id, c.space(*this));
        EXPECT_EQ(store.visibleItem()->id(), c.visibleItem(*this));
        ASSERT_TRUE(store.focusedTab());
        EXPECT_EQ(store.focusedTab()->id, c.focusedTab(*this));
        // The reminder is cleared on the tab that gets the focus, whether it is a lone tab, a
        // favorite or a member of a split.
        EXPECT_FALSE(found(c.focusedTab(*this)).reminder);
        EXPECT_FALSE(found(c.focusedTab(*this)).idleSince);
        EXPECT_TRUE(store.loadedTabIDs().contains(c.focusedTab(*this)));
        // In the first case u1 is shown while already visible, so it never goes out of view. In
        // the others it does, even when that happens by switching to another Space.
        if (c.focusedTab(*this) != u1.id) {
            EXPECT_EQ(found(u1.id).idleSince, now);
        }
        // Taken before open(), so that the state held in memory is compared with the one a new
        // Browser reads from storage.
        const BrowserState state = store.state();
        EXPECT_EQ(open().state(), state);
    }
}

TEST_F(BrowserTabsTest, ClosingUnloadsArchivesOrDropsByWhatIsClosed) {
    // unloadedInPlace: the item keeps its place and only its tabs are unloaded. removed: the item
    // is gone from the state. splitDissolved: one tab is gone and the other stands alone where the
    // split was. unchanged: the call did not apply.
    enum class Afterwards { unloadedInPlace, removed, splitDissolved, unchanged };
    struct Case {
        const char* name;
        std::function<void(Browser&, BrowserTabsTest&)> close;
        // The seeded item that the close concerns. For a tab in a split this is the whole split,
        // so that the tab left behind can be checked too.
        std::function<SidebarItem(BrowserTabsTest&)> item;
        Afterwards afterwards;
        // What the archive of home must hold afterwards. For a dissolved split its first entry
        // also tells the checks which of the two tabs was closed.
        std::function<std::vector<UUID>(BrowserTabsTest&)> archived;
    };
    auto nothing = [](BrowserTabsTest&) { return std::vector<UUID>{}; };
    // Favorites and pinned items are unloaded but kept, while unpinned ones go to the archive.
    // discardTab skips the archive just for a lone unpinned tab of the active Space; a tab of
    // another Space or of a split is archived all the same. closeTab does not take a split's own
    // ID, nor closeSplit a member's.
    const std::vector<Case> cases{
        {"closeTab of a favorite", [](Browser& s, auto& t) { s.closeTab(t.f1.id); },
         [](auto& t) { return tabItem(t.f1); }, Afterwards::unloadedInPlace, nothing},
        {"closeTab of a lone pinned tab", [](Browser& s, auto& t) { s.closeTab(t.pinned.id); },
         [](auto& t) { return tabItem(t.pinned); }, Afterwards::unloadedInPlace, nothing},
        {"discardTab of a lone pinned tab", [](Browser& s, auto& t) { s.discardTab(t.pinned.id); },
         [](auto& t) { return tabItem(t.pinned); }, Afterwards::unloadedInPlace, nothing},
        {"closeSplit of a pinned split", [](Browser& s, auto& t) { s.closeSplit(t.pinnedSplit.id); },
         [](auto& t) { return SidebarItem::split(t.pinnedSplit); }, Afterwards::unloadedInPlace, nothing},
        {"closeTab of a lone unpinned tab", [](Browser& s, auto& t) { s.closeTab(t.u1.id); },
         [](auto& t) { return tabItem(t.u1); }, Afterwards::removed,
         [](auto& t) { return std::vector<UUID>{t.u1.id}; }},
        {"discardTab of a lone unpinned tab", [](Browser& s, auto& t) { s.discardTab(t.u1.id); },
         [](auto& t) { return tabItem(t.u1); }, Afterwards::removed, nothing},
        {"discardTab of a tab of another space", [](Browser& s, auto& t) { s.discardTab(t.b1.id); },
         [](auto& t) { return tabItem(t.b1); }, Afterwards::removed,
         [](auto& t) { return std::vector<UUID>{t.b1.id}; }},
        {"closeSplit of an unpinned split", [](Browser& s, auto& t) { s.closeSplit(t.split.id); },
         [](auto& t) { return SidebarItem::split(t.split); }, Afterwards::removed,
         [](auto& t) { return std::vector<UUID>{t.split.id}; }},
        {"closeTab of a tab in an unpinned split", [](Browser& s, auto& t) { s.closeTab(t.s2.id); },
         [](auto& t) { return SidebarItem::split(t.split); }, Afterwards::splitDissolved,
         [](auto& t) { return std::vector<UUID>{t.s2.id}; }},
        {"closeTab of a tab in a pinned split", [](Browser& s, auto& t) { s.closeTab(t.ps2.id); },
         [](auto& t) { return SidebarItem::split(t.pinnedSplit); }, Afterwards::splitDissolved,
         [](auto& t) { return std::vector<UUID>{t.ps2.id}; }},
        {"discardTab of a tab in a split", [](Browser& s, auto& t) { s.discardTab(t.s2.id); },
         [](auto& t) { return SidebarItem::split(t.split); }, Afterwards::splitDissolved,
         [](auto& t) { return std::vector<UUID>{t.s2.id}; }},
        {"closeTab of a split's own ID", [](Browser& s, auto& t) { s.closeTab(t.split.id); },
         [](auto& t) { return SidebarItem::split(t.split); }, Afterwards::unchanged, nothing},
        {"closeSplit of a member's ID", [](Browser& s, auto& t) { s.closeSplit(t.s1.id); },
         [](auto& t) { return SidebarItem::split(t.split); }, Afterwards::unchanged, nothing},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Browser& store = reseed();
        const SidebarItem item = c.item(*this);
        // Every tab of the item is loaded before it closes.
        for (const Tab& tab : item.tabs()) store.showTab(tab.id);
        // Ends on u1, so that each case closes its item with Space A active and u1 visible, even
        // after b1 was shown.
        store.showTab(u1.id);
        // Taken after the tabs were shown, since showing them changes focus, reminders and idle
        // times. What differs later is due to the close alone.
        const BrowserState before = store.state();
        const std::set<UUID> loadedBefore = store.loadedTabIDs();
        advance(5);
        c.close(store, *this);

        // Looks in the state from before the close, as the item may be gone afterwards. A favorite
        // is in no Space, so the answer for it is empty and the check below turns to isFavorite.
        const std::optional<UUID> spaceID = [&]() -> std::optional<UUID> {
            for (const Space& space : before.spaces)
                if (space.location(item.id()) || space.location(item.tabs()[0].id)) return space.id;
            return std::nullopt;
        }();
        const BrowserState after = store.state();
        switch (c.afterwards) {
            case Afterwards::unloadedInPlace:
                for (const Tab& tab : item.tabs()) EXPECT_FALSE(store.loadedTabIDs().contains(tab.id));
                if (spaceID) {
                    EXPECT_EQ(spaceWithID(store, *spaceID).location(item.id()),
                              before.sidebarOf(*spaceID)->space.location(item.id()));
                } else {
                    EXPECT_TRUE(store.isFavorite(item.id()));
                }
                break;
            case Afterwards::removed:
                for (const Tab& tab : item.tabs()) {
                    EXPECT_FALSE(anyTab(after, tab.id));
                    EXPECT_FALSE(store.loadedTabIDs().contains(tab.id));
                }
                break;
            case Afterwards::splitDissolved: {
                // The seeded splits have exactly two tabs, so the one that was not closed is the
                // other of the pair.
                const Tab closed = c.archived(*this)[0] == item.tabs()[0].id ? item.tabs()[0] : item.tabs()[1];
                const Tab other = closed.id == item.tabs()[0].id ? item.tabs()[1] : item.tabs()[0];
                EXPECT_FALSE(anyTab(after, closed.id));
                EXPECT_FALSE(store.loadedTabIDs().contains(closed.id));
                // The tab left over stays loaded, although u1 is the visible one.
                EXPECT_TRUE(store.loadedTabIDs().contains(other.id));
                const Space& space = spaceWithID(store, *spaceID);
                // The split's old section and index, from the state before the close. The tab left
                // over must stand at that very spot, with the items around it unmoved.
                const auto place = before.sidebarOf(*spaceID)->space.location(item.id());
                const SidebarItem& left = space[place->section][place->index];
                ASSERT_TRUE(left.asTab());
                EXPECT_EQ(left.id(), other.id);
                // A tab left over from a pinned split must be a pinned tab in its own right, one
                // from an unpinned split must not.
                EXPECT_EQ(left.asTab()->isPinned(), place->section == SidebarSection::pinned);
                break;
            }
            case Afterwards::unchanged:
                EXPECT_EQ(after.spaces, before.spaces);
                EXPECT_EQ(store.loadedTabIDs(), loadedBefore);
                break;
        }
        // Compares the whole list, so a case that archives nothing fails if anything turns up. b1
        // is covered too, as Space B also belongs to home.
        EXPECT_EQ(archiveIDs(store.archives().at(home.id)), c.archived(*this));
        EXPECT_EQ(open().state(), after);
        EXPECT_TRUE(errors().empty());
    }
}

TEST_F(BrowserTabsTest, ClosingTheVisibleItemShowsTheOneAfterItElseTheOneBefore) {
    // Tabs go by short names here, as each case builds its own. The names are turned into Tabs and
    // IDs further down.
    struct Case {
        const char* name;
        std::vector<std::string> favorites, pinned, unpinned;
        std::string visible;
        std::optional<std::string> visibleAfter;
    };
    // Favorites, pinned and unpinned items count as one list in that order. Closing p1 in p1, u1,
    // u2 shows u1, across the border of the sections; closing p1 in f1, f2, p1 finds nothing after
    // it and goes back to f2. If no other item is left, nothing is visible.
    const std::vector<Case> cases{
        {"a middle unpinned tab", {}, {}, {"u1", "u2", "u3"}, "u2", "u3"},
        {"the last unpinned tab", {}, {}, {"u1", "u2", "u3"}, "u3", "u2"},
        {"the only tab", {}, {}, {"u1"}, "u1", std::nullopt},
        {"the last pinned tab", {}, {"p1"}, {"u1", "u2"}, "p1", "u1"},
        {"the only pinned tab after favorites", {"f1", "f2"}, {"p1"}, {}, "p1", "f2"},
        {"the last favorite", {"f1", "f2"}, {"p1"}, {}, "f2", "p1"},
        {"the first favorite", {"f1", "f2"}, {}, {"u1"}, "f1", "f2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The Browser has to go before its files are deleted. The data SetUp seeded is cleared
        // away so that the case's own items are all there is.
        browser.reset();
        std::filesystem::remove_all(folder / "Data");
        std::map<std::string, Tab> tabs;
        // Besides returning the items, this enters each Tab in `tabs` under its name. A name may
        // occur once in a case: emplace would keep the first Tab, while the list would get a
        // second one with another ID.
        auto make = [&](const std::vector<std::string>& names, bool withHome) {
            std::vector<SidebarItem> items;
            for (const std::string& name : names) {
                Tab tab = withHome ? makePinnedTab("https://" + name + ".example/")
                                   : makeTab("https://" + name + ".example/");
                tabs.emplace(name, tab);
                items.push_back(tabItem(tab));
            }
            return items;
        };
        Space space = makeSpace(home.id);
        std::vector<Tab> favorites;
        for (const SidebarItem& item : make(c.favorites, true)) favorites.push_back(*item.asTab());
        space.pinnedItems = make(c.pinned, true);
        space.unpinnedItems = make(c.unpinned, false);
        // Has to follow the calls of make, which fill `tabs`; at() throws for a name that was not
        // made.
        space.visibleItemID = tabs.at(c.visible).id;
        BrowserState state = makeState(space);
        state.favorites[home.id] = favorites;
        seed({home}, state);

        Browser& store = open();
        const UUID closed = tabs.at(c.visible).id;
        store.closeTab(closed);
        const std::optional<UUID> expected = c.visibleAfter ? std::optional(tabs.at(*c.visibleAfter).id) : std::nullopt;
        EXPECT_EQ(store.activeSpace().visibleItemID, expected);
        // Exactly the tab now shown is loaded. The closed one is not, even where it was pinned or
        // a favorite and keeps its place.
        EXPECT_EQ(store.loadedTabIDs(), expected ? ids({*expected}) : ids({}));
    }
}

TEST_F(BrowserTabsTest, AnItemTheArchiveRefusesStaysOpenAndTheFailureIsLogged) {
    struct Case {
        const char* name;
        std::function<void(Browser&, BrowserTabsTest&)> close;
        std::function<UUID(BrowserTabsTest&)> item;
    };
    const std::vector<Case> cases{
        {"a lone tab", [](Browser& s, auto& t) { s.closeTab(t.u1.id); }, [](auto& t) { return t.u1.id; }},
        {"a split", [](Browser& s, auto& t) { s.closeSplit(t.split.id); }, [](auto& t) { return t.split.id; }},
        {"a tab of a split", [](Browser& s, auto& t) { s.closeTab(t.s2.id); }, [](auto& t) { return t.s2.id; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Browser& store = reseed();
        // Makes the database of home turn down new rows in the archive's table, with the text
        // "refused" that ends the logged message below. It comes after the reseed, so the seeding
        // itself is not affected.
        refuse(profileDatabase(home.id), "INSERT", "archivedTab");
        const BrowserState before = store.state();
        const std::set<UUID> loaded = store.loadedTabIDs();
        // Drops what was reported while opening, so that the check below sees the changes of the
        // close alone.
        takeChanges();

        c.close(store, *this);
        // An item may leave the sidebar only once the archive has it. Otherwise a failed write
        // would lose it for good, so state and loaded tabs must be as before.
        EXPECT_EQ(store.state(), before);
        EXPECT_EQ(store.loadedTabIDs(), loaded);
        EXPECT_TRUE(store.archive().empty());
        // Only that saving fails is told.
        EXPECT_EQ(takeChanges(), std::vector<BrowserField>{BrowserField::saveFailure});
        // The message names the ID that was to be archived: for a tab of a split the tab's own,
        // not the split's.
        EXPECT_EQ(errors(),
                  std::vector<std::string>{"Archiving Sidebar Item " + c.item(*this).string() + " failed: refused"});
    }
}

TEST_F(BrowserTabsTest, TheArchiveKeepsClosedItemsNewestFirstWithoutIdleTimesOrReminders) {
    Browser& store = open();
    advance(100);
    // Copied before the clock moves on again; the two closes are 100 apart, which gives them a
    // clear order.
    const Date first = now;
    store.closeTab(u2.id);
    advance(100);
    store.closeSplit(split.id);

    // The expected items are the seeded ones without what the archive leaves out: u2 had an idle
    // time and a reminder, and s2 in the split had a reminder.
    Tab archivedTab = u2;
    archivedTab.idleSince.reset();
    archivedTab.reminder.reset();
    Split archivedSplit = split;
    for (Tab& tab : archivedSplit.tabs) tab.reminder.reset();
    // Each entry names the item, the Space it was in and the time it was closed. The split was
    // closed last and comes first.
    const std::vector<ArchivedItem> expected{
        {SidebarItem::split(archivedSplit), a, now},
        {tabItem(archivedTab), a, first},
    };
    EXPECT_EQ(store.archive(), expected);
    EXPECT_EQ(open().archive(), expected);
}

TEST_F(BrowserTabsTest, ClosingWithoutRemovingClearsRemindersAndUnreadMarks) {
    Browser& store = open();
    store.closeTab(f1.id);
    store.closeTab(pinned.id);
    store.closeSplit(pinnedSplit.id);
    // One from each kind of kept item: a favorite, a lone pinned tab and a member of a pinned
    // split. All three were seeded with a reminder, f1 with an unread mark as well.
    for (const UUID& id : {f1.id, pinned.id, ps1.id}) {
        SCOPED_TRACE(id.string());
        EXPECT_FALSE(found(id).reminder);
        EXPECT_FALSE(found(id).hasShownUnreadCount);
    }
    // f1 was loaded when the store opened, for its unread mark, and closing it unloads it. Its row
    // stays, as do both pinned items.
    EXPECT_EQ(store.loadedTabIDs(), ids({u1.id}));
    EXPECT_EQ(store.favorites().size(), 2u);
    EXPECT_EQ(store.activeSpace().pinnedItems.size(), 2u);
    // The favorite's unread mark is stored, so it no longer loads at start.
    EXPECT_EQ(open().loadedTabIDs(), ids({u1.id}));
}

TEST_F(BrowserTabsTest, ClosingTakesTheIDStraightFromTheState) {
    Browser& store = open();
    // The ID passed lives in the state that the close replaces.
    store.closeTab(store.activeSpace().unpinnedItems[1].asSplit()->tabs[1].id);
    // Archiving, removing and unloading each need the ID. If closeTab still read it from the
    // replaced state at any of these steps, it would use a tab that no longer exists, so all three
    // results are checked.
    EXPECT_EQ(archiveIDs(store.archive()), std::vector<UUID>{s2.id});
    EXPECT_FALSE(anyTab(store.state(), s2.id));
    EXPECT_FALSE(store.loadedTabIDs().contains(s2.id));
}
