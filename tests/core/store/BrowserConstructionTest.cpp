/*
 * Checks how a Browser is built from what its data folder holds: nothing yet, the work of an
 * earlier run, leftovers, or rows and files that do not read. A test puts rows or files in place,
 * through a running store, the seeding helpers, the database classes or raw SQL, then opens the
 * store and compares what it reports. What must outlive a restart is copied into local values
 * first, so that the expectation owes nothing to the new store. Where stored data is the point,
 * rows are counted and files looked for on disk too, since a store that merely hid a stale item
 * would otherwise pass.
 */
#include <fstream>

#include "support/StoreFixture.h"

using namespace korvalin;
using namespace korvalin::storetest;

namespace {

using BrowserConstructionTest = StoreTest;

// Reads one level only, so a subfolder counts by its own name and its contents do not appear. The
// set makes comparisons independent of the order in which the directory is read. A folder that
// does not exist makes the iterator throw, which fails the test instead of giving an empty set.
std::set<std::string> entriesOf(const std::filesystem::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.insert(entry.path().filename());
    return names;
}

// Makes the parent folders first, because an ofstream does not create them and would fail
// silently. An existing file is truncated, so the contents replace it whole, and the temporary
// stream closes with its statement, before the next line can look at the file.
void writeFile(const std::filesystem::path& path, const std::string& contents) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path) << contents;
}

}  // namespace

TEST_F(BrowserConstructionTest, FirstRunMakesADefaultProfileWithOneEmptySpaceAndStoresThem) {
    Browser& store = open();

    // ASSERT, not EXPECT, because the next line indexes the list and must not run when it is
    // empty.
    ASSERT_EQ(store.profiles().size(), 1u);
    const Profile profile = store.profiles()[0];
    EXPECT_EQ(profile.name, "Default");
    EXPECT_TRUE(profile.isDefault);
    ASSERT_EQ(store.spaces().size(), 1u);
    const Space& space = store.activeSpace();
    // Blue, no emoji, no items, nothing visible, the 30-day archive period.
    EXPECT_EQ(space, (Space{.id = space.id, .name = "Default", .profileID = profile.id}));
    // In seconds: 30 days of 86,400 each make 2,592,000.
    EXPECT_EQ(space.archivePeriod, 2'592'000);
    EXPECT_TRUE(store.loadedTabIDs().empty());
    EXPECT_TRUE(store.archive().empty());
    EXPECT_EQ(store.remindersCheckedAt(), now);
    EXPECT_EQ(store.unloadDelay(), 1800);
    EXPECT_EQ(store.reminderDelay(), 900);
    EXPECT_FALSE(store.isPrivate());
    EXPECT_TRUE(std::filesystem::exists(profileFile(profile.id)));

    const BrowserState state = store.state();
    // The clock moves between the two starts, so a state that took in the time of the start would
    // no longer equal the one copied here.
    advance(60);
    Browser& restarted = open();
    EXPECT_EQ(restarted.profiles(), std::vector<Profile>{profile});
    EXPECT_EQ(restarted.state(), state);
    EXPECT_EQ(restarted.remindersCheckedAt(), now);
    EXPECT_TRUE(errors().empty());
}

// The private window's Profile lives in memory, so no database file may appear under its ID. The
// stranger's file is of the kind an ordinary start removes, and its survival shows that opening a
// private window does no such cleaning.
TEST_F(BrowserConstructionTest, PrivateWindowStartsAfreshInMemoryAndLeavesFilesAlone) {
    open();
    const UUID mainProfile = browser->profiles()[0].id;
    writeFile(profilesFolder() / "stranger.sqlite", "x");

    Browser& store = openPrivate();
    EXPECT_TRUE(store.isPrivate());
    ASSERT_EQ(store.profiles().size(), 1u);
    const Profile profile = store.profiles()[0];
    EXPECT_EQ(profile.name, "Private");
    EXPECT_FALSE(profile.isDefault);
    EXPECT_NE(profile.id, mainProfile);
    ASSERT_EQ(store.spaces().size(), 1u);
    EXPECT_EQ(store.activeSpace().name, "Private");
    EXPECT_EQ(store.activeSpace().profileID, profile.id);
    EXPECT_FALSE(std::filesystem::exists(profileFile(profile.id)));
    EXPECT_TRUE(std::filesystem::exists(profilesFolder() / "stranger.sqlite"));

    // Another Private Window knows nothing of the first.
    EXPECT_NE(openPrivate().profiles()[0].id, profile.id);
}

// Nothing here asks the store to save: the operations themselves must have stored their results
// for the second open() to find them.
TEST_F(BrowserConstructionTest, RestartLoadsWhatTheOperationsStored) {
    Browser& store = open();
    const UUID first = store.openTab(url("https://one.example/"));
    store.openTab(url("https://two.example/"));
    advance(10);
    store.closeTab(first);
    const std::optional<UUID> work = store.createProfile("Work");
    ASSERT_TRUE(work);
    store.createSpace("Work", "💼", SpaceColor::green, work);
    store.openTab(url("https://three.example/"));
    store.editSpace(store.spaces()[0].id, "Home", std::nullopt, SpaceColor::pink);

    const BrowserState state = store.state();
    const std::vector<Profile> profiles = store.profiles();
    const auto archives = store.archives();
    // Worked out from the state before the restart, as the set of tabs that the next start should
    // load.
    const std::set<UUID> visible = store.state().sidebarOf(state.activeSpaceID)->visibleTabIDs();

    Browser& restarted = open();
    EXPECT_EQ(restarted.state(), state);
    EXPECT_EQ(restarted.profiles(), profiles);
    EXPECT_EQ(restarted.archives(), archives);
    // Only what is visible loads at start; the hidden tabs wait.
    EXPECT_EQ(restarted.loadedTabIDs(), visible);
    EXPECT_TRUE(errors().empty());
}

// With no Space stored, the start counts as a first run even though Profiles exist. A stored
// default Profile is used again with its ID, and without one a new default is made. The other
// Profile is not loaded in either case.
TEST_F(BrowserConstructionTest, StoredProfilesWithoutASpaceStartAFirstRun) {
    struct Case {
        const char* name;
        bool storedDefault;
    };
    for (const Case& c : {Case{"a stored default Profile is taken up again", true},
                          Case{"stored other Profiles are not loaded", false}}) {
        SCOPED_TRACE(c.name);
        // The store is closed before its folder goes, so that no open database is left behind on
        // deleted files.
        browser.reset();
        std::filesystem::remove_all(folder / "Data");
        const Profile stored{UUID::random(), "Default", true};
        const Profile other{UUID::random(), "Other", false};
        {
            // The enclosing block ends this connection before the store opens the same file.
            AppDatabase database = AppDatabase::open(appFile());
            if (c.storedDefault) database.save(stored);
            database.save(other);
        }
        // Opened only to create the file. The assertion after it makes sure there is something to
        // remove, or the later check that the file is gone would prove nothing.
        ProfileDatabase::open(other.id, appFile());
        ASSERT_TRUE(std::filesystem::exists(profileFile(other.id)));

        Browser& store = open();
        ASSERT_EQ(store.profiles().size(), 1u);
        const Profile& profile = store.profiles()[0];
        if (c.storedDefault) {
            EXPECT_EQ(profile, stored);
        } else {
            EXPECT_NE(profile.id, other.id);
            EXPECT_EQ(profile.name, "Default");
            EXPECT_TRUE(profile.isDefault);
        }
        EXPECT_EQ(store.activeSpace().profileID, profile.id);
        // Two rows either way: the stored default and the other Profile, or the other Profile and
        // the newly made default. The other Profile's row stays although its file goes.
        EXPECT_EQ(count(appDatabase(), "SELECT count(*) FROM profile"), 2);
        EXPECT_FALSE(std::filesystem::exists(profileFile(other.id)));

        // The next start finds the stored Space and keeps it.
        const BrowserState state = store.state();
        EXPECT_EQ(open().state(), state);
    }
}

// The name decides: what begins with the ID of an existing Profile stays, whatever follows it, and
// the rest of the folder goes, even a text file or a subfolder.
TEST_F(BrowserConstructionTest, StartRemovesTheFilesOfProfilesThatNoLongerExist) {
    const UUID profile = open().profiles()[0].id;
    const UUID gone = UUID::random();
    const std::string kept = profile.string();
    for (const std::string& name : {kept + "-anything", kept + ".sqlite.backup", gone.string() + ".sqlite",
                                    gone.string() + ".sqlite-shm", std::string("notes.txt")}) {
        writeFile(profilesFolder() / name, "x");
    }
    // A folder with something in it, which a removal that is not recursive would refuse.
    writeFile(profilesFolder() / "folder" / "inside", "x");

    open();
    std::set<std::string> remaining = entriesOf(profilesFolder());
    // The open database may add companion files of its own; they share its name.
    std::erase_if(remaining, [&](const std::string& name) { return name.starts_with(kept + ".sqlite-"); });
    EXPECT_EQ(remaining, (std::set<std::string>{kept + ".sqlite", kept + "-anything", kept + ".sqlite.backup"}));
}

// Items are matched by their tabs, wherever those are open, in a Space or among the Favorites. Of
// the four seeded items only the one whose tab is open nowhere remains.
TEST_F(BrowserConstructionTest, ArchivedItemsThatAreOpenAgainAreRemovedFromTheArchive) {
    const Profile profile{UUID::random(), "Default", true};
    Tab open1 = makeTab("https://open1.example/");
    Tab open2 = makeTab("https://open2.example/");
    Tab favorite = makePinnedTab("https://favorite.example/");
    Space space = makeSpace(profile.id);
    space.unpinnedItems = {tabItem(open1), tabItem(open2)};
    BrowserState state = makeState(space);
    state.favorites[profile.id] = {favorite};
    seed({profile}, state);

    const ArchivedItem openTab{tabItem(open1), space.id, Date{1000}};
    const ArchivedItem openFavorite{tabItem(favorite), space.id, Date{2000}};
    // One tab of this split is closed and the other is open2, which is open. That one is enough
    // for the whole split to go.
    const ArchivedItem splitWithAnOpenTab{splitItem({makeTab("https://closed.example/"), open2}), space.id, Date{3000}};
    const ArchivedItem closed{tabItem(makeTab("https://closed.example/")), space.id, Date{4000}};
    for (const ArchivedItem& item : {openTab, openFavorite, splitWithAnOpenTab, closed}) seedArchive(profile.id, item);

    const std::vector<ArchivedItem> archive = open().archive();
    EXPECT_EQ(archiveIDs(archive), std::vector<UUID>{closed.id()});
    // Counted in the file itself, because an archive filtered only in memory would pass the check
    // above.
    const Database profileRows = profileDatabase(profile.id);
    EXPECT_EQ(count(profileRows, "SELECT count(*) FROM archivedTab"), 1);
    EXPECT_EQ(count(profileRows, "SELECT count(*) FROM archivedSplit"), 0);
    EXPECT_EQ(open().archive(), archive);
}

TEST_F(BrowserConstructionTest, StartLoadsTheVisibleItemAndFavoritesThatShowedAnUnreadCount) {
    const Profile home{UUID::random(), "Default", true};
    const Profile work{UUID::random(), "Work", false};
    Tab a = makeTab("https://a.example/");
    Tab b = makeTab("https://b.example/");
    Tab hidden = makeTab("https://hidden.example/");
    Tab otherSpaceVisible = makeTab("https://other.example/");
    Tab unread = makePinnedTab("https://mail.example/");
    unread.hasShownUnreadCount = true;
    Tab read = makePinnedTab("https://news.example/");
    Tab workUnread = makePinnedTab("https://chat.example/");
    workUnread.hasShownUnreadCount = true;

    Space first = makeSpace(home.id);
    SidebarItem split = splitItem({a, b});
    first.unpinnedItems = {split, tabItem(hidden)};
    // A split is made visible by its own ID, not by that of a member, and both of its tabs load.
    first.visibleItemID = split.id();
    Space second = makeSpace(work.id);
    second.unpinnedItems = {tabItem(otherSpaceVisible)};
    second.visibleItemID = otherSpaceVisible.id;
    BrowserState state = makeState(first);
    state.spaces.push_back(second);
    state.favorites[home.id] = {read, unread};
    state.favorites[work.id] = {workUnread};
    seed({home, work}, state);

    // The split in the active Space gives a and b, while hidden is not the visible item there. The
    // tab visible in the second Space does not load, as that Space is not active. Favorites with a
    // shown unread count load for both Profiles, so workUnread is in the set and read is not.
    EXPECT_EQ(open().loadedTabIDs(), ids({a.id, b.id, unread.id, workUnread.id}));
}

TEST_F(BrowserConstructionTest, StartLoadsExtensionsPageZoomsAndSitePermissions) {
    const UUID profile = open().profiles()[0].id;
    const Extension extension{.id = UUID::random(), .name = "Blocker"};
    // These rows are written past the store, through connections of their own, and it is the next
    // open() that must pick them up.
    AppDatabase::open(appFile()).save(extension, profile);
    ProfileDatabase profileDatabase = ProfileDatabase::open(profile, appFile());
    profileDatabase.savePageZoom(1.25, "example.com");
    profileDatabase.saveSitePermissions(PermissionDecision::block, {SitePermission::camera}, "example.com");

    Browser& store = open();
    // at() throws when the Profile has no entry, which fails the test just as a wrong value would.
    EXPECT_EQ(store.extensions().at(profile), std::vector<Extension>{extension});
    EXPECT_EQ(store.pageZooms().at(profile), (Browser::SiteZooms{{"example.com", 1.25}}));
    EXPECT_EQ(store.sitePermissions().at(profile).at("example.com").at(SitePermission::camera),
              PermissionDecision::block);
}

TEST_F(BrowserConstructionTest, UnreadableRowsAreSkippedAndLogged) {
    Browser& store = open();
    const UUID profile = store.profiles()[0].id;
    const UUID kept = store.openTab(url("https://kept.example/"));
    const UUID damaged = store.openTab(url("https://damaged.example/"));
    const UUID archived = store.openTab(url("https://archived.example/"));
    const UUID damagedArchived = store.openTab(url("https://damaged-archive.example/"));
    store.closeTab(archived);
    store.closeTab(damagedArchived);
    // Closed before the SQL runs, so that the store cannot write over the damage.
    browser.reset();

    // Two bytes where a UUID has sixteen, and below it a text that holds no date: one row spoiled
    // in each database, each beside a row that still reads.
    execute(appDatabase(), "UPDATE tab SET id = X'0102' WHERE url = 'https://damaged.example/'");
    execute(profileDatabase(profile),
            "UPDATE archivedTab SET archivedAt = 'yesterday' WHERE url = 'https://damaged-archive.example/'");

    Browser& restarted = open();
    EXPECT_TRUE(restarted.tab(kept));
    EXPECT_FALSE(restarted.tab(damaged));
    EXPECT_EQ(archiveIDs(restarted.archive()), std::vector<UUID>{archived});
    // One message for each of the two spoiled rows. The readable ones log nothing.
    EXPECT_EQ(errors().size(), 2u);
}

TEST_F(BrowserConstructionTest, ConstructionFailsOnADatabaseThatCannotBeOpened) {
    struct Case {
        const char* name;
        std::function<void(const UUID& profile)> damage;
    };
    // 4096 bytes of 'x' lack the header that SQLite looks for at the start of a file, so the file
    // exists but does not open as a database.
    const std::vector<Case> cases{
        {"application database", [&](const UUID&) { writeFile(appFile(), std::string(4096, 'x')); }},
        // A damaged Profile database is set aside and made afresh instead (BrowserDamagedDataTest).
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        browser.reset();
        std::filesystem::remove_all(folder / "Data");
        // A normal start comes first, so that the damage replaces a database that was in use.
        const UUID profile = open().profiles()[0].id;
        browser.reset();
        c.damage(profile);
        EXPECT_ANY_THROW(Browser::open(appFile(), clock(), logger()));
    }
    // The exception alone reports the failure, with nothing logged besides.
    EXPECT_TRUE(errors().empty());
}
