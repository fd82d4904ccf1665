/*
 * Exercises how the Browser restores, deletes and clears archived items, and how memory, the app
 * database and the profile databases stay in agreement. The fixture seeds two Profiles and three
 * spaces on disk, open starts a Browser on those files, and a test then compares its state, its
 * archive and the stored rows. Opening again stands for a restart and shows what was really
 * stored. Write failures come from refuse, which makes one kind of statement on one table fail
 * until its trigger is dropped.
 */
#include <functional>

#include "support/StoreFixture.h"

using namespace korvalin;
using namespace korvalin::storetest;

namespace {

// Profiles home (default) and work. Spaces A (home, active, a1 visible),
// B (home, b1 visible) and W (work, w1). The home Archive holds, newest first:
// a split s1|s2 focused on s2 from B, a tab from a space that is gone, and a
// tab from B; the work Archive one tab from W.
struct BrowserArchiveTest : StoreTest {
    // The spaces and archived items below use the IDs of members above them in their initializers.
    // Members are initialized in the order of declaration, so the Profiles have to come first,
    // then the spaces, then the items.
    Profile home{UUID::random(), "Default", true};
    Profile work{UUID::random(), "Work", false};
    Tab a1 = makeTab("https://a1.example/");
    Tab b1 = makeTab("https://b1.example/");
    Tab w1 = makeTab("https://w1.example/");
    Space a = makeSpace(home.id, "A");
    Space b = makeSpace(home.id, "B");
    Space w = makeSpace(work.id, "W");
    ArchivedItem split{focusedOnItsSecondTab(), b.id, Date{3000}};
    ArchivedItem fromGoneSpace{tabItem(makeTab("https://gone.example/")), UUID::random(), Date{2000}};
    ArchivedItem fromB{tabItem(makeTab("https://from-b.example/")), b.id, Date{1000}};
    ArchivedItem fromW{tabItem(makeTab("https://from-w.example/")), w.id, Date{1500}};

    void SetUp() override {
        prepare();
        write();
    }

    // The seeded values as described above, before any case changes them.
    void prepare() {
        // One restore case moves B to the work Profile, so this has to be set back along with the
        // items. The IDs are not touched, so expectations built on them hold for each case.
        b.profileID = home.id;
        a.unpinnedItems = {tabItem(a1)};
        a.visibleItemID = a1.id;
        b.unpinnedItems = {tabItem(b1)};
        b.visibleItemID = b1.id;
        w.unpinnedItems = {tabItem(w1)};
    }

    // Writes the files afresh, with the spaces as they are now.
    void write() {
        // The running Browser has to go before its files are removed, or it would keep working on
        // deleted databases.
        browser.reset();
        std::filesystem::remove_all(folder / "Data");
        // Messages of an earlier case would otherwise count as errors of the next one.
        logged.clear();
        BrowserState state = makeState(a);
        state.spaces.push_back(b);
        state.spaces.push_back(w);
        seed({home, work}, state);
        for (const ArchivedItem& item : {fromB, fromGoneSpace, split}) seedArchive(home.id, item);
        seedArchive(work.id, fromW);
    }

    static SidebarItem focusedOnItsSecondTab() {
        Split split = makeSplit({makeTab("https://s1.example/"), makeTab("https://s2.example/")});
        // The focus is on the second tab, so a restore that fell back to the first one would show
        // up when the items are compared.
        split.focusedTabID = split.tabs[1].id;
        return SidebarItem::split(split);
    }

    // Reads the stored rows and not the Browser's memory. Split rows and tab rows are added up, so
    // a stored split of two tabs counts as 3 and a lone tab as 1.
    std::int64_t archivedRows(const UUID& profile) const {
        const Database database = profileDatabase(profile);
        return count(database, "SELECT count(*) FROM archivedTab") +
               count(database, "SELECT count(*) FROM archivedSplit");
    }
};

}  // namespace

TEST_F(BrowserArchiveTest, RestoringPutsTheItemBackOnTopOfItsSpaceVisibleAndLoaded) {
    struct Case {
        const char* name;
        std::function<ArchivedItem(BrowserArchiveTest&)> item;
        std::function<void(BrowserArchiveTest&)> change;  // to the spaces before the start
        std::function<UUID(BrowserArchiveTest&)> space;
    };
    auto keep = [](BrowserArchiveTest&) {};
    // An item returns to the space it came from while that space exists and still uses the
    // Profile. In the other two cases it goes to A, the active space.
    const std::vector<Case> cases{
        {"a tab whose space still uses the Profile", [](auto& t) { return t.fromB; }, keep,
         [](auto& t) { return t.b.id; }},
        {"a split, whole", [](auto& t) { return t.split; }, keep, [](auto& t) { return t.b.id; }},
        {"a tab whose space is gone", [](auto& t) { return t.fromGoneSpace; }, keep, [](auto& t) { return t.a.id; }},
        {"a tab whose space uses another Profile now", [](auto& t) { return t.fromB; },
         [](auto& t) { t.b.profileID = t.work.id; }, [](auto& t) { return t.a.id; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The order matters: set the values back, let the case change them, then write, since the
        // Browser reads the spaces from disk when it starts.
        prepare();
        c.change(*this);
        write();
        Browser& store = open();
        const ArchivedItem item = c.item(*this);
        // Moves the clock on after the start, so the idle time checked below can be told from the
        // time of opening.
        advance(5);

        store.restoreArchivedItem(item.id());
        EXPECT_EQ(store.activeSpace().id, c.space(*this));
        EXPECT_EQ(store.activeSpace().unpinnedItems.front(), item.item);
        EXPECT_EQ(store.visibleItem(), item.item);
        for (const Tab& tab : item.item.tabs()) EXPECT_TRUE(store.loadedTabIDs().contains(tab.id));
        // Restoring into B leaves A, so its visible tab a1 drops out of view and starts being idle
        // at this moment.
        if (c.space(*this) != a.id) {
            EXPECT_EQ(anyTab(store.state(), a1.id)->idleSince, now);
        }
        std::vector<UUID> others;
        for (const ArchivedItem& each : {split, fromGoneSpace, fromB})
            if (each.id() != item.id()) others.push_back(each.id());
        EXPECT_EQ(archiveIDs(store.archive()), others);
        // Five rows: a split row with its two tab rows and two lone tab rows.
        EXPECT_EQ(archivedRows(home.id), item.item.asSplit() ? 2 : 4);

        // Copies, because they are compared after another Browser has been started.
        const BrowserState state = store.state();
        const std::vector<ArchivedItem> archive = store.archive();
        Browser& restarted = open();
        EXPECT_EQ(restarted.state(), state);
        EXPECT_EQ(restarted.archive(), archive);
        EXPECT_TRUE(errors().empty());
    }
}

TEST_F(BrowserArchiveTest, RestoreLastArchivedItemRestoresTheNewestAndLeavesTheRest) {
    Browser& store = open();
    store.restoreLastArchivedItem();
    EXPECT_EQ(store.visibleItem(), split.item);
    EXPECT_EQ(archiveIDs(store.archive()), (std::vector<UUID>{fromGoneSpace.id(), fromB.id()}));
    // The split took 3 of the 5 rows with it; each lone tab that follows takes one more.
    EXPECT_EQ(archivedRows(home.id), 2);

    store.restoreLastArchivedItem();
    EXPECT_EQ(store.visibleItem(), fromGoneSpace.item);
    EXPECT_EQ(archiveIDs(store.archive()), std::vector<UUID>{fromB.id()});
    EXPECT_EQ(archivedRows(home.id), 1);
    store.restoreLastArchivedItem();
    EXPECT_EQ(store.visibleItem(), fromB.item);
    EXPECT_TRUE(store.archive().empty());
    EXPECT_EQ(archivedRows(home.id), 0);

    const BrowserState state = store.state();
    // Empties the list of recorded changes, so that the check below sees just what the call on an
    // empty Archive announces, which is nothing.
    takeChanges();
    store.restoreLastArchivedItem();
    EXPECT_EQ(store.state(), state);
    EXPECT_TRUE(takeChanges().empty());
    EXPECT_EQ(archivedRows(work.id), 1);
    EXPECT_TRUE(errors().empty());
}

TEST_F(BrowserArchiveTest, RestoringAnItemOfAnotherProfilesArchiveDoesNothing) {
    Browser& store = open();
    const BrowserState state = store.state();
    // The ID exists, but in the Archive of a Profile that is not active. Restoring and deleting
    // both look in the active one, so the item stays in memory and on disk.
    store.restoreArchivedItem(fromW.id());
    EXPECT_EQ(store.state(), state);
    EXPECT_EQ(store.archives().at(work.id), std::vector<ArchivedItem>{fromW});
    store.deleteArchivedItem(fromW.id());
    EXPECT_EQ(store.archives().at(work.id), std::vector<ArchivedItem>{fromW});
    EXPECT_EQ(archivedRows(work.id), 1);
}

TEST_F(BrowserArchiveTest, RestoringWhenAWriteFailsKeepsTheItemOpenAndItsRowsUntilTheStateIsStored) {
    struct Case {
        const char* name;
        bool stateSaveFails;
    };
    for (const Case& c : {Case{"the Archive rows cannot be deleted", false}, Case{"the state cannot be saved", true}}) {
        SCOPED_TRACE(c.name);
        write();
        Browser& store = open();
        // The two cases break the two writes of a restore, one at a time: storing the state that
        // now holds the item, and deleting its Archive rows.
        if (c.stateSaveFails) {
            refuse(appDatabase(), "INSERT", "tab");
        } else {
            refuse(profileDatabase(home.id), "DELETE", "archivedTab");
        }

        store.restoreArchivedItem(fromB.id());
        EXPECT_EQ(store.visibleItem(), fromB.item);
        EXPECT_EQ(archiveIDs(store.archive()), (std::vector<UUID>{split.id(), fromGoneSpace.id()}));
        // The rows are all still there in both cases. Deleting waits until the state is stored, so
        // a failed state save cannot lose the item from both places.
        EXPECT_EQ(archivedRows(home.id), 5);
        // One message per case: after a failed state save the deletion is not tried, so it adds no
        // message of its own.
        EXPECT_EQ(errors(), std::vector<std::string>{c.stateSaveFails
                                                         ? "Saving the Spaces and Favorites failed: refused"
                                                         : "Removing " + fromB.id().string() +
                                                               " from the Archive failed after restoring it: refused"});

        // At the next start the item is where the stored state has it, and only there.
        browser.reset();
        // Each case created one of the two triggers, so IF EXISTS lets the other statement pass.
        execute(appDatabase(), "DROP TRIGGER IF EXISTS \"refuse INSERT tab\"");
        execute(profileDatabase(home.id), "DROP TRIGGER IF EXISTS \"refuse DELETE archivedTab\"");
        Browser& restarted = open();
        const bool archived = std::ranges::count(archiveIDs(restarted.archive()), fromB.id()) == 1;
        // After a failed state save the item is back in the Archive and not open. After a failed
        // deletion it is stored in both places, and the start has to prefer the open copy and
        // leave the archived one out.
        EXPECT_EQ(archived, c.stateSaveFails);
        EXPECT_EQ(anyTab(restarted.state(), fromB.id()).has_value(), !c.stateSaveFails);
    }
}

TEST_F(BrowserArchiveTest, DeletingRemovesItemsFromMemoryAndTheirRows) {
    Browser& store = open();
    takeChanges();
    store.deleteArchivedItem(split.id());
    EXPECT_EQ(archiveIDs(store.archive()), (std::vector<UUID>{fromGoneSpace.id(), fromB.id()}));
    EXPECT_EQ(count(profileDatabase(home.id), "SELECT count(*) FROM archivedSplit"), 0);
    // The two tab rows of the split are gone with it, and the two lone tabs remain.
    EXPECT_EQ(count(profileDatabase(home.id), "SELECT count(*) FROM archivedTab"), 2);
    // Deleting touches no space or tab, so a single announcement for the archives is expected.
    EXPECT_EQ(takeChanges(), std::vector<BrowserField>{BrowserField::archives});

    store.deleteArchivedItem(fromB.id());
    EXPECT_EQ(archiveIDs(store.archive()), std::vector<UUID>{fromGoneSpace.id()});
    EXPECT_EQ(archivedRows(home.id), 1);

    const std::vector<ArchivedItem> archive = store.archive();
    EXPECT_EQ(open().archive(), archive);
    EXPECT_TRUE(errors().empty());
}

TEST_F(BrowserArchiveTest, ClearArchiveEmptiesOnlyTheActiveProfilesArchive) {
    Browser& store = open();
    store.clearArchive();
    EXPECT_TRUE(store.archive().empty());
    EXPECT_EQ(archivedRows(home.id), 0);
    EXPECT_EQ(store.archives().at(work.id), std::vector<ArchivedItem>{fromW});
    EXPECT_EQ(archivedRows(work.id), 1);

    // The archive accessor follows the active space's Profile, so switching to W shows the
    // untouched work Archive.
    store.switchToSpace(w.id);
    EXPECT_EQ(store.archive(), std::vector<ArchivedItem>{fromW});
    EXPECT_TRUE(open().archives().at(home.id).empty());
}

TEST_F(BrowserArchiveTest, AFailedDeletionIsLoggedWithTheIDsAndUndoneByTheNextStart) {
    struct Case {
        const char* name;
        std::function<void(Browser&, BrowserArchiveTest&)> operation;
        std::function<std::vector<UUID>(BrowserArchiveTest&)> deleted;
    };
    const std::vector<Case> cases{
        {"deleting one item", [](Browser& s, auto& t) { s.deleteArchivedItem(t.fromB.id()); },
         [](auto& t) { return std::vector<UUID>{t.fromB.id()}; }},
        {"clearing the Archive", [](Browser& s, auto&) { s.clearArchive(); },
         [](auto& t) {
             return std::vector<UUID>{t.split.id(), t.fromGoneSpace.id(), t.fromB.id()};
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write();
        Browser& store = open();
        const std::vector<ArchivedItem> archive = store.archive();
        // Refused after the start, so that opening works normally. The split's members live in
        // this table too, so clearing fails as a whole and its split row must survive as well.
        refuse(profileDatabase(home.id), "DELETE", "archivedTab");
        c.operation(store, *this);

        std::vector<UUID> deleted = c.deleted(*this);
        // Memory drops the items even though the rows could not be deleted, so they are gone for
        // the user until the next start.
        for (const UUID& id : deleted) EXPECT_EQ(std::ranges::count(archiveIDs(store.archive()), id), 0);
        ASSERT_EQ(errors().size(), 1u);
        // The IDs come in no particular order; any order of them will do.
        std::sort(deleted.begin(), deleted.end());
        bool matched = false;
        do {
            std::string list;
            for (const UUID& id : deleted) list += (list.empty() ? "" : ", ") + id.string();
            matched = matched || errors()[0] == "Deleting [" + list + "] from the Archive failed: refused";
        } while (std::next_permutation(deleted.begin(), deleted.end()));
        EXPECT_TRUE(matched) << errors()[0];

        browser.reset();
        execute(profileDatabase(home.id), "DROP TRIGGER \"refuse DELETE archivedTab\"");
        // With the rows still in place, the new start loads the Archive just as it was before the
        // failed deletion.
        EXPECT_EQ(open().archive(), archive);
    }
}
