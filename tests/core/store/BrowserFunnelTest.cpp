/*
 * Checks what follows from an operation on a Browser store: which fields it announces, what it
 * writes and logs, and how it changes the loaded tabs and the idle times of hidden ones. Each
 * measurement empties the fixture's change list first, runs the operation and then compares what
 * has gathered. Stored results are checked by opening the store again from its files, against
 * values copied beforehand. Within a test the operations build on one another, so their order
 * matters.
 */
#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

#include "support/StoreFixture.h"

using namespace korvalin;
using namespace korvalin::storetest;

namespace {

using BrowserFunnelTest = StoreTest;

// Lets lists be compared regardless of the order of announcement while keeping duplicates, which a
// set would hide, so a field announced twice still fails.
std::vector<BrowserField> sorted(std::vector<BrowserField> fields) {
    std::sort(fields.begin(), fields.end());
    return fields;
}

}  // namespace

TEST_F(BrowserFunnelTest, OperationsThatChangeNothingAnnounceWriteAndLogNothing) {
    // Two spaces on two Profiles, as the operations made them and as loaded
    // again from the file (where empty favorites leave no rows).
    Browser& setup = open();
    // `home` and `work` are space IDs in this test; the Profile IDs have names of their own.
    const UUID home = setup.activeSpace().id;
    const UUID homeProfile = setup.activeSpace().profileID;
    const UUID visible = setup.openTab(url("https://visible.example/"));
    const UUID workProfile = *setup.createProfile("Work");
    const UUID work = setup.createSpace("Work", "💼", SpaceColor::green, workProfile);
    // Creating a space makes it the active one. Going back makes `visible` the visible tab again,
    // which the cases about showing it and switching to the active space rely on.
    setup.switchToSpace(home);
    // One copy serves as the baseline for both rounds, so the reopened store must also equal the
    // store as it was made.
    const BrowserState state = setup.state();
    const Space homeSpace = spaceWithID(setup, home);
    const Space workSpace = spaceWithID(setup, work);
    const UUID unknown = UUID::random();

    struct Case {
        const char* name;
        std::function<void(Browser&)> operation;
    };
    // The cases share one store, so a case that did change something would disturb those after it.
    // Moving by -1 has no target because `home` is the first space. The delays 1800 and 900 must
    // equal the values a new store starts with; with other defaults, these two cases would be real
    // changes.
    const std::vector<Case> cases{
        {"renaming the active space to its own name",
         [&](Browser& b) { b.editSpace(home, homeSpace.name, homeSpace.emoji, homeSpace.color); }},
        {"editing another Profile's space to its own values",
         [&](Browser& b) { b.editSpace(work, workSpace.name, workSpace.emoji, workSpace.color); }},
        {"editing an unknown space", [&](Browser& b) { b.editSpace(unknown, "x", std::nullopt, SpaceColor::red); }},
        {"switching to the active space", [&](Browser& b) { b.switchToSpace(home); }},
        {"switching to an unknown space", [&](Browser& b) { b.switchToSpace(unknown); }},
        {"switching by nothing", [&](Browser& b) { b.switchSpace(0); }},
        {"switching before the first space", [&](Browser& b) { b.switchSpace(-1); }},
        {"showing the visible tab", [&](Browser& b) { b.showTab(visible); }},
        {"showing an unknown tab", [&](Browser& b) { b.showTab(unknown); }},
        {"closing an unknown tab", [&](Browser& b) { b.closeTab(unknown); }},
        {"closing an unknown split", [&](Browser& b) { b.closeSplit(unknown); }},
        {"closing a lone tab as a split", [&](Browser& b) { b.closeSplit(visible); }},
        {"discarding an unknown tab", [&](Browser& b) { b.discardTab(unknown); }},
        {"opening a link from an unknown tab",
         [&](Browser& b) { EXPECT_FALSE(b.openLink(url("https://x.example/"), unknown, false, false)); }},
        {"deleting an unknown space", [&](Browser& b) { b.deleteSpace(unknown); }},
        {"assigning the Profile a space already has", [&](Browser& b) { b.assignProfile(homeProfile, home); }},
        {"assigning an unknown Profile", [&](Browser& b) { b.assignProfile(unknown, home); }},
        {"assigning to an unknown space", [&](Browser& b) { b.assignProfile(workProfile, unknown); }},
        {"deleting the default Profile", [&](Browser& b) { EXPECT_FALSE(b.deleteProfile(homeProfile)); }},
        {"deleting a Profile a space uses", [&](Browser& b) { EXPECT_FALSE(b.deleteProfile(workProfile)); }},
        {"deleting an unknown Profile", [&](Browser& b) { EXPECT_FALSE(b.deleteProfile(unknown)); }},
        {"restoring an unknown archived item", [&](Browser& b) { b.restoreArchivedItem(unknown); }},
        {"restoring from an empty Archive", [&](Browser& b) { b.restoreLastArchivedItem(); }},
        {"deleting an unknown archived item", [&](Browser& b) { b.deleteArchivedItem(unknown); }},
        {"clearing an empty Archive", [&](Browser& b) { b.clearArchive(); }},
        {"setting the unload delay it has", [&](Browser& b) { b.setUnloadDelay(1800); }},
        {"setting the reminder delay it has", [&](Browser& b) { b.setReminderDelay(900); }},
    };

    // The round on the store as made has to come first, since the second one opens the store again
    // from the files.
    for (bool restarted : {false, true}) {
        SCOPED_TRACE(restarted ? "after a restart" : "as made");
        Browser& store = restarted ? open() : setup;
        takeChanges();
        // Created once the round's store is open, so that writes made during setup or loading are
        // not counted. The Profile has a database of its own and needs a separate watch.
        WriteWatch appWrites(appDatabase());
        WriteWatch profileWrites(profileDatabase(homeProfile));
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            c.operation(store);
            EXPECT_TRUE(takeChanges().empty());
            // Asking also restarts the watch, so a write is reported under the case that made it.
            EXPECT_FALSE(appWrites.wroteSinceLastAsked());
            EXPECT_FALSE(profileWrites.wroteSinceLastAsked());
            EXPECT_EQ(store.state(), state);
        }
    }
    // The log keeps its entries across reopening, so one check covers both rounds.
    EXPECT_TRUE(errors().empty());
}

TEST_F(BrowserFunnelTest, AFailedSaveIsLoggedKeptInMemoryAndWrittenWithTheNextSave) {
    Browser& store = open();
    const UUID first = store.activeSpace().id;
    const UUID second = store.createSpace("Second", std::nullopt, SpaceColor::red, std::nullopt);
    // The tab must go into the first space, so that the later edit of the second space concerns a
    // different part of the state.
    store.switchToSpace(first);
    const Database app = appDatabase();

    refuse(app, "INSERT", "tab");
    takeChanges();
    const UUID opened = store.openTab(url("https://kept.example/"));
    EXPECT_EQ(store.visibleItem()->id(), opened);
    EXPECT_TRUE(store.loadedTabIDs().contains(opened));
    // The operation still takes effect in memory, so its usual two fields are announced, with
    // saveFailure in addition.
    EXPECT_EQ(sorted(takeChanges()), (std::vector<BrowserField>{BrowserField::state, BrowserField::loadedTabIDs,
                                                                BrowserField::saveFailure}));
    EXPECT_EQ(errors(), std::vector<std::string>{"Saving the Spaces and Favorites failed: refused"});
    // The refused tab is the only one this test opens, so the table stays empty.
    EXPECT_EQ(count(app, "SELECT count(*) FROM tab"), 0);

    // The next save changes only the other space, yet it also stores the tab
    // that the failed save left out.
    allow(app, "INSERT", "tab");
    store.editSpace(second, "Renamed", std::nullopt, SpaceColor::red);
    // Copied before reopening, so the loaded state is compared with what memory held after the
    // second save.
    const BrowserState state = store.state();
    EXPECT_EQ(open().state(), state);
    // Still the one error from the refused insert: neither the second save nor the reopening added
    // another.
    EXPECT_EQ(errors().size(), 1u);
}

TEST_F(BrowserFunnelTest, HiddenTabsStartIdlingAndVisibleOnesStopAndStayLoaded) {
    Browser& store = open();
    const UUID home = store.activeSpace().id;
    const UUID a = store.openTab(url("https://a.example/"));
    EXPECT_FALSE(anyTab(store.state(), a)->idleSince);

    advance(100);
    store.createSpace("Other", std::nullopt, SpaceColor::red, std::nullopt);
    // The new space became active and hid `a`. Advancing the clock first makes this time differ
    // from the one at which `a` was opened.
    EXPECT_EQ(anyTab(store.state(), a)->idleSince, now);
    const UUID b = store.openTab(url("https://b.example/"));

    advance(50);
    store.switchToSpace(home);
    EXPECT_EQ(anyTab(store.state(), b)->idleSince, now);
    EXPECT_FALSE(anyTab(store.state(), a)->idleSince);
    // `a` was hidden for a while and `b` is hidden now, but hiding only starts the idle time and
    // does not unload.
    EXPECT_EQ(store.loadedTabIDs(), ids({a, b}));

    // Kept because the clock moves on before the restart. Counted from the start, `b` was hidden
    // at 150 and the store reopens at 160; the loaded tab must still say 150, so idle time carries
    // on across a restart.
    const Date hiddenSince = now;
    advance(10);
    const BrowserState restarted = open().state();
    EXPECT_EQ(anyTab(restarted, b)->idleSince, hiddenSince);
    EXPECT_FALSE(anyTab(restarted, a)->idleSince);
}

TEST_F(BrowserFunnelTest, ObserversHearEachChangedFieldOnceWhenTheOperationHasFinished) {
    Browser& store = open();
    const UUID home = store.activeSpace().id;
    // What each announcement finds, to see that it comes after the whole operation.
    std::vector<std::pair<BrowserState, std::set<UUID>>> seen;
    // Copies the state and loaded tabs at the moment of each announcement; reading them later
    // would show only the final values.
    store.changed.connect([&](BrowserField) { seen.emplace_back(store.state(), store.loadedTabIDs()); });

    using F = BrowserField;
    struct Case {
        const char* name;
        std::function<void()> operation;
        std::vector<BrowserField> fields;
    };
    // Filled in by the operations through their captures, so the cases must run in the listed
    // order: the background link needs `first` to be open already.
    UUID first, second, other;
    // Not-a-number compares unequal even to itself, so setting it a second time counts as a change
    // and is announced again, unlike an ordinary delay that stays the same.
    const std::vector<Case> cases{
        {"opening a tab", [&] { first = store.openTab(url("https://first.example/")); }, {F::state, F::loadedTabIDs}},
        {"opening a link in the background",
         [&] { second = *store.openLink(url("https://second.example/"), first, true, false); },
         {F::state, F::loadedTabIDs}},
        // The tabs that were visible stay loaded.
        {"creating a space",
         [&] { store.createSpace("Other", std::nullopt, SpaceColor::red, std::nullopt); },
         {F::state}},
        {"opening a tab there",
         [&] { other = store.openTab(url("https://other.example/")); },
         {F::state, F::loadedTabIDs}},
        // Both visible tabs are loaded already.
        {"switching back", [&] { store.switchToSpace(home); }, {F::state}},
        {"closing the visible tab", [&] { store.closeTab(first); }, {F::state, F::loadedTabIDs, F::archives}},
        {"creating a Profile", [&] { store.createProfile("Work"); }, {F::profiles, F::archives}},
        {"changing the unload delay", [&] { store.setUnloadDelay(60); }, {F::unloadDelay}},
        {"setting a reminder delay that is not a number",
         [&] { store.setReminderDelay(std::numeric_limits<double>::quiet_NaN()); },
         {F::reminderDelay}},
        {"setting it again",
         [&] { store.setReminderDelay(std::numeric_limits<double>::quiet_NaN()); },
         {F::reminderDelay}},
    };
    takeChanges();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        seen.clear();
        c.operation();
        EXPECT_EQ(sorted(takeChanges()), sorted(c.fields));
        // Every snapshot must equal the state after the operation. When an operation announces two
        // fields, the first announcement must already see the final values, so one sent halfway
        // through would fail here.
        for (const auto& [state, loaded] : seen) {
            EXPECT_EQ(state, store.state());
            EXPECT_EQ(loaded, store.loadedTabIDs());
        }
    }
    // An equality check would fail here even with the right value stored.
    EXPECT_TRUE(std::isnan(store.reminderDelay()));
    // Closing `first` removed it from the loaded tabs. `second` counts as loaded although it was
    // opened in the background, and `other` although its space is no longer active.
    EXPECT_EQ(store.loadedTabIDs(), ids({second, other}));
}
