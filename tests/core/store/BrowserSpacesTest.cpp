/*
 * Tests how Spaces and Profiles are created, edited, switched, assigned and deleted. A usual test
 * opens or seeds a store, clears the announced changes, makes one call, then checks memory,
 * announced fields and logged errors, and often opens again to see what was stored. Spaces,
 * Profiles, favorites and extensions are rows of the app database, while archived items go to the
 * database of their Profile, so deleting a Space or a Profile touches both. Failures are produced
 * by having one kind of statement refused on one table.
 */
#include <gmock/gmock.h>

#include <functional>

#include "support/StoreFixture.h"

using namespace korvalin;
using namespace korvalin::storetest;

namespace {

using BrowserSpacesTest = StoreTest;

// Keeps the list's order, so comparing the result checks positions as well as membership.
std::vector<UUID> spaceIDs(const Browser& browser) {
    std::vector<UUID> result;
    for (const Space& space : browser.spaces()) result.push_back(space.id);
    return result;
}

// The middle part of "<before><UUID><after>", when the message has that form.
std::optional<UUID> uuidBetween(const std::string& message, const std::string& before, const std::string& after) {
    if (!message.starts_with(before) || !message.ends_with(after)) return std::nullopt;
    // With "Creating Profile " (17 characters) before, an ID of 36 and " failed: refused" (16)
    // after, the message has 69 characters and substr(17, 36) is parsed.
    return UUID::parse(message.substr(before.size(), message.size() - before.size() - after.size()));
}

}  // namespace

TEST_F(BrowserSpacesTest, CreateSpaceAppendsAnActiveSpaceOnTheChosenProfile) {
    struct Case {
        const char* name;
        bool known;
        bool given;
    };
    // A known Profile is used as given. An unknown one, or none, falls back to home, the Profile
    // of the Space that was active before the call.
    for (const Case& c : {Case{"a known Profile", true, true}, Case{"an unknown Profile", false, true},
                          Case{"no Profile", false, false}}) {
        SCOPED_TRACE(c.name);
        // Destroy the store before deleting its folder, so that it no longer works on files that
        // are gone; open() then starts with fresh data for each case.
        browser.reset();
        std::filesystem::remove_all(folder / "Data");
        Browser& store = open();
        const UUID first = store.activeSpace().id;
        const UUID home = store.activeSpace().profileID;
        const UUID work = *store.createProfile("Work");
        const std::optional<UUID> chosen = c.given ? std::optional(c.known ? work : UUID::random()) : std::nullopt;

        const UUID created = store.createSpace("Travel", "✈️", SpaceColor::teal, chosen);
        EXPECT_EQ(spaceIDs(store), (std::vector<UUID>{first, created}));
        // Fields not named here keep their defaults, so the comparison also shows that the new
        // Space starts without items and without a visible item.
        EXPECT_EQ(store.activeSpace(), (Space{.id = created,
                                              .name = "Travel",
                                              .emoji = "✈️",
                                              .color = SpaceColor::teal,
                                              .profileID = c.known ? work : home}));
        // A copy, taken before open() puts a new store in place of this one.
        const BrowserState state = store.state();
        EXPECT_EQ(open().state(), state);
    }
}

TEST_F(BrowserSpacesTest, EditSpaceSetsNameEmojiAndColourOnly) {
    Browser& store = open();
    // Gives the other Space a visible tab, which shows below that editing a Space in the
    // background changes nothing on screen.
    const UUID tab = store.openTab(url("https://a.example/"));
    const UUID other = store.activeSpace().id;
    const UUID edited = store.createSpace("Old", "🙂", SpaceColor::red, std::nullopt);
    // createSpace made the new Space the active one, so go back to have the edit hit an inactive
    // Space.
    store.switchToSpace(other);
    // Copies the whole Space and changes just the three edited fields, so a change to any other
    // field breaks the comparison.
    Space expected = spaceWithID(store, edited);

    // No emoji means that the old one is removed, not that it is kept.
    store.editSpace(edited, "New", std::nullopt, SpaceColor::gray);
    expected.name = "New";
    expected.emoji.reset();
    expected.color = SpaceColor::gray;
    EXPECT_EQ(spaceWithID(store, edited), expected);
    EXPECT_EQ(store.activeSpace().id, other);
    EXPECT_EQ(store.visibleItem()->id(), tab);
    EXPECT_EQ(spaceWithID(open(), edited), expected);
}

TEST_F(BrowserSpacesTest, PrivateWindowRefusesNewSpacesEditsAndProfiles) {
    Browser& store = openPrivate();
    const BrowserState state = store.state();
    const UUID active = store.activeSpace().id;

    // A refused creation returns the active Space's ID, so the caller still gets a Space that
    // exists.
    EXPECT_EQ(store.createSpace("New", std::nullopt, SpaceColor::red, std::nullopt), active);
    store.editSpace(active, "Renamed", "🙂", SpaceColor::red);
    EXPECT_FALSE(store.createProfile("Work"));
    EXPECT_EQ(store.state(), state);
    EXPECT_EQ(store.profiles().size(), 1u);
    // The refusal is silent: nothing is announced and nothing is logged.
    EXPECT_TRUE(takeChanges().empty());
    EXPECT_TRUE(errors().empty());
}

TEST_F(BrowserSpacesTest, SwitchSpaceMovesByAnOffsetClampedToTheList) {
    Browser& store = open();
    // Together with the Space that open() provides this makes four, at indices 0 to 3.
    for (const char* name : {"Two", "Three", "Four"}) store.createSpace(name, std::nullopt, SpaceColor::red, {});
    const std::vector<UUID> spaces = spaceIDs(store);

    struct Case {
        std::size_t from;
        int by;
        std::size_t to;
    };
    // The target is from plus by, held within 0 and 3: 1 by 5 would be 6 and becomes 3, 3 by -10
    // would be -7 and becomes 0. Keep the case that ends on index 2 last, because the restart
    // check after the loop expects that Space.
    for (const Case& c :
         {Case{0, -1, 0}, Case{3, 1, 3}, Case{1, 5, 3}, Case{2, -1, 1}, Case{3, -10, 0}, Case{0, 2, 2}}) {
        SCOPED_TRACE(std::to_string(c.from) + " by " + std::to_string(c.by));
        store.switchToSpace(spaces[c.from]);
        store.switchSpace(c.by);
        EXPECT_EQ(store.activeSpace().id, spaces[c.to]);
    }
    EXPECT_EQ(open().activeSpace().id, spaces[2]);
}

TEST_F(BrowserSpacesTest, DeleteSpaceArchivesItsUnpinnedItemsAndActivatesANeighbour) {
    struct Case {
        const char* name;
        std::size_t deleted;
        std::size_t active;
        std::size_t activeAfter;  // index among the spaces before the deletion
    };
    // Deleting the active first Space activates the one after it, deleting the active last one
    // activates the one before it, and deleting another Space leaves the active one alone.
    for (const Case& c : {Case{"the active first space", 0, 0, 1}, Case{"the active third space", 2, 2, 1},
                          Case{"a space that is not active", 1, 2, 2}}) {
        SCOPED_TRACE(c.name);
        // Close the store before its folder goes, so that each case seeds an empty one.
        browser.reset();
        std::filesystem::remove_all(folder / "Data");
        const Profile home{UUID::random(), "Default", true};
        std::vector<Space> spaces;
        for (int index = 0; index < 3; ++index) {
            Space space = makeSpace(home.id, "Space " + std::to_string(index));
            // Pinned items are not archived with their Space, so this tab must be missing from the
            // archive expected below.
            space.pinnedItems = {tabItem(makePinnedTab("https://pinned.example/"))};
            space.unpinnedItems = {tabItem(makeTab("https://a.example/")),
                                   splitItem({makeTab("https://b.example/"), makeTab("https://c.example/")})};
            // Makes the split visible in each Space, so that the Space activated by the deletion
            // has two tabs to load.
            space.visibleItemID = space.unpinnedItems[1].id();
            spaces.push_back(space);
        }
        BrowserState state;
        state.spaces = spaces;
        state.activeSpaceID = spaces[c.active].id;
        seed({home}, state);

        Browser& store = open();
        const Space& deleted = spaces[c.deleted];
        // Moves the clock on, so that the archive date can only match if it was taken at the
        // deletion.
        advance(5);
        store.deleteSpace(deleted.id);

        std::vector<UUID> remaining;
        for (const Space& space : spaces)
            if (space.id != deleted.id) remaining.push_back(space.id);
        EXPECT_EQ(spaceIDs(store), remaining);
        EXPECT_EQ(store.activeSpace().id, spaces[c.activeAfter].id);
        // Newest first: the items went in from the first to the last.
        const std::vector<ArchivedItem> expected{{deleted.unpinnedItems[1], deleted.id, now},
                                                 {deleted.unpinnedItems[0], deleted.id, now}};
        EXPECT_EQ(store.archive(), expected);
        // Only the new active space's visible split stays loaded.
        std::set<UUID> loaded;
        // Index 1 is the split, the Space's visible item; its single tab and its pinned tab stay
        // unloaded.
        for (const Tab& tab : spaces[c.activeAfter].unpinnedItems[1].tabs()) loaded.insert(tab.id);
        EXPECT_EQ(store.loadedTabIDs(), loaded);

        Browser& restarted = open();
        EXPECT_EQ(spaceIDs(restarted), remaining);
        // Both went in at the same instant, which leaves their stored order open.
        EXPECT_THAT(restarted.archive(), ::testing::UnorderedElementsAreArray(expected));
        // Two Spaces remain with four tabs each: one pinned, one single and two in the split. The
        // deleted Space's tabs have left this table.
        EXPECT_EQ(count(appDatabase(), "SELECT count(*) FROM tab"), 2 * 4);
        EXPECT_TRUE(errors().empty());
    }
}

TEST_F(BrowserSpacesTest, DeleteSpaceLeavesTheLastSpaceAndDeletesOneWithoutUnpinnedItemsAtOnce) {
    Browser& store = open();
    const UUID only = store.activeSpace().id;
    store.openTab(url("https://a.example/"));
    // The only Space is kept together with its tab, so nothing may reach the archive either.
    store.deleteSpace(only);
    EXPECT_EQ(spaceIDs(store), std::vector<UUID>{only});
    EXPECT_TRUE(store.archive().empty());

    // The new Space becomes active and has nothing to archive; deleting it brings back the first
    // one.
    const UUID empty = store.createSpace("Empty", std::nullopt, SpaceColor::red, std::nullopt);
    store.deleteSpace(empty);
    EXPECT_EQ(spaceIDs(store), std::vector<UUID>{only});
    EXPECT_TRUE(store.archive().empty());
}

TEST_F(BrowserSpacesTest, DeleteSpaceKeepsTheSpaceWhenAnItemCannotBeArchived) {
    struct Case {
        const char* name;
        bool cleanUpFails;
    };
    // Deleting a Space is all or nothing. If one item cannot be archived, the Space stays and the
    // items already archived are taken out again; the second case makes that removal fail too.
    for (const Case& c : {Case{"the archived items are taken back", false}, Case{"taking them back fails too", true}}) {
        SCOPED_TRACE(c.name);
        browser.reset();
        std::filesystem::remove_all(folder / "Data");
        // Errors logged in the case before would otherwise be counted in this one.
        logged.clear();
        Browser& store = open();
        const UUID profile = store.activeSpace().profileID;
        const UUID deleted = store.activeSpace().id;
        std::vector<UUID> tabs;
        // The tabs are opened as u3, u2, u1 and each is put in front, so tabs runs u1, u2, u3 and
        // tabs[2] is u3, the one that will be refused.
        for (const char* address : {"https://u3.example/", "https://u2.example/", "https://u1.example/"})
            tabs.insert(tabs.begin(), store.openTab(url(address)));
        // The last Space cannot be deleted, so a second one is needed for the deletion to start at
        // all.
        store.createSpace("Kept", std::nullopt, SpaceColor::red, std::nullopt);
        const BrowserState state = store.state();
        // This handle belongs to the test, so it can still be used after the store is closed
        // further down.
        const Database profileRows = profileDatabase(profile);
        // Only the row for u3 is refused. The other two tabs are archived before it, which leaves
        // the store something to take back.
        refuse(profileRows, "INSERT", "archivedTab", "NEW.url = 'https://u3.example/'");
        if (c.cleanUpFails) refuse(profileRows, "DELETE", "archivedTab");
        takeChanges();

        store.deleteSpace(deleted);
        EXPECT_EQ(store.state(), state);
        EXPECT_TRUE(store.archive().empty());
        // State is not among the announced fields because the Space and its tabs are unchanged;
        // the failure itself is announced through saveFailure.
        EXPECT_EQ(takeChanges(), (std::vector<BrowserField>{BrowserField::archives, BrowserField::saveFailure}));
        std::vector<std::string> expected{"Archiving Sidebar Item " + tabs[2].string() + " failed: refused"};
        if (c.cleanUpFails) {
            // The failed removal is logged once for the Space, after the error about the item that
            // started it.
            expected.push_back("Taking Items of Space " + deleted.string() +
                               " back out of the Archive failed: refused");
        }
        EXPECT_EQ(errors(), expected);
        // When the removal is refused, the rows of u1 and u2 stay in the database, although the
        // archive in memory is already empty.
        EXPECT_EQ(count(profileRows, "SELECT count(*) FROM archivedTab"), c.cleanUpFails ? 2 : 0);

        // Rows left behind belong to open tabs, which the next start takes out.
        browser.reset();
        // refuse() leaves a trigger of this name behind. It has to go before the next start, which
        // deletes those rows itself. The first case never created it, hence IF EXISTS.
        execute(profileRows, "DROP TRIGGER IF EXISTS \"refuse DELETE archivedTab\"");
        EXPECT_TRUE(open().archive().empty());
        EXPECT_EQ(count(profileRows, "SELECT count(*) FROM archivedTab"), 0);
    }
}

TEST_F(BrowserSpacesTest, CreateProfileStoresItsRowAndOpensItsDatabase) {
    Browser& store = open();
    const BrowserState state = store.state();
    const Profile home = store.profiles()[0];
    takeChanges();

    const std::optional<UUID> created = store.createProfile("Work");
    ASSERT_TRUE(created);
    const Profile work{*created, "Work", false};
    EXPECT_EQ(store.profiles(), (std::vector<Profile>{home, work}));
    EXPECT_EQ(store.profile(work.id), work);
    // at() throws when there is no entry, so this also shows that the Profile has an archive from
    // the start.
    EXPECT_TRUE(store.archives().at(work.id).empty());
    EXPECT_TRUE(std::filesystem::exists(profileFile(work.id)));
    // Creating a Profile neither assigns it to a Space nor switches to one.
    EXPECT_EQ(store.state(), state);
    EXPECT_EQ(takeChanges(), (std::vector<BrowserField>{BrowserField::profiles, BrowserField::archives}));

    // Its database takes its Archive at once.
    const UUID space = store.createSpace("Work", std::nullopt, SpaceColor::red, work.id);
    // createSpace made the new Space active, so the tab opens under the new Profile and closing it
    // archives it in that Profile's database.
    const UUID tab = store.openTab(url("https://work.example/"));
    store.closeTab(tab);
    EXPECT_EQ(count(profileDatabase(work.id), "SELECT count(*) FROM archivedTab"), 1);
    Browser& restarted = open();
    EXPECT_EQ(restarted.profiles(), (std::vector<Profile>{home, work}));
    EXPECT_EQ(spaceWithID(restarted, space).profileID, work.id);
    EXPECT_EQ(archiveIDs(restarted.archive()), std::vector<UUID>{tab});
}

TEST_F(BrowserSpacesTest, CreateProfileThatCannotBeStoredIsLoggedAndForgotten) {
    Browser& store = open();
    const std::vector<Profile> profiles = store.profiles();
    const auto archives = store.archives();
    refuse(appDatabase(), "INSERT", "profile");

    EXPECT_FALSE(store.createProfile("Work"));
    EXPECT_EQ(store.profiles(), profiles);
    // No archive entry may stay behind for a Profile whose row was not stored.
    EXPECT_EQ(store.archives(), archives);
    ASSERT_EQ(errors().size(), 1u);
    // The call returned no ID, so the message is the only place to see the one it had tried; the
    // check is that a real ID stands there.
    EXPECT_TRUE(uuidBetween(errors()[0], "Creating Profile ", " failed: refused")) << errors()[0];
}

TEST_F(BrowserSpacesTest, DeleteProfileRemovesEverythingOfItsAndItsFiles) {
    const Profile home{UUID::random(), "Default", true};
    const Profile gone{UUID::random(), "Gone", false};
    Space space = makeSpace(home.id);
    Tab kept = makePinnedTab("https://kept.example/");
    Tab unread = makePinnedTab("https://unread.example/");
    // The unread mark gets this favorite loaded on opening although no Space shows it, so the
    // deletion has a loaded tab to unload.
    unread.hasShownUnreadCount = true;
    BrowserState state = makeState(space);
    state.favorites[home.id] = {kept};
    state.favorites[gone.id] = {unread};
    seed({home, gone}, state);
    // Extensions are rows of the app database, so they have to be removed separately from the
    // Profile's own files.
    AppDatabase::open(appFile()).save(Extension{.id = UUID::random(), .name = "Gone's"}, gone.id);
    {
        // Fills each table of the Profile's own database that the store reads into memory. The
        // block ends the test's handle before the store opens the same file.
        ProfileDatabase database = ProfileDatabase::open(gone.id, appFile());
        database.savePageZoom(1.5, "example.com");
        database.saveSitePermissions(PermissionDecision::allow, {SitePermission::location}, "example.com");
        database.save(ArchivedItem{tabItem(makeTab("https://archived.example/")), space.id, Date{1}});
    }

    Browser& store = open();
    EXPECT_TRUE(store.loadedTabIDs().contains(unread.id));
    EXPECT_TRUE(store.canDeleteProfile(gone.id));
    // home is the default Profile and has a Space; the random ID belongs to no Profile. Neither
    // can be deleted.
    for (const UUID& id : {home.id, UUID::random()}) EXPECT_FALSE(store.canDeleteProfile(id));
    takeChanges();

    EXPECT_TRUE(store.deleteProfile(gone.id));
    EXPECT_EQ(store.profiles(), std::vector<Profile>{home});
    EXPECT_FALSE(store.profile(gone.id));
    EXPECT_FALSE(store.state().favorites.contains(gone.id));
    EXPECT_EQ(store.state().favorites.at(home.id), std::vector<Tab>{kept});
    EXPECT_FALSE(store.loadedTabIDs().contains(unread.id));
    EXPECT_FALSE(store.extensions().contains(gone.id));
    EXPECT_FALSE(store.archives().contains(gone.id));
    EXPECT_FALSE(store.pageZooms().contains(gone.id));
    EXPECT_FALSE(store.sitePermissions().contains(gone.id));
    EXPECT_FALSE(store.canDeleteProfile(gone.id));
    std::vector<BrowserField> changed = takeChanges();
    // The order of announcement does not matter here. Sorting puts the fields in the enum's order,
    // so the expected list has to follow that order as well.
    std::sort(changed.begin(), changed.end());
    using F = BrowserField;
    EXPECT_EQ(changed, (std::vector<F>{F::profiles, F::state, F::loadedTabIDs, F::archives, F::pageZooms,
                                       F::sitePermissions, F::extensions}));
    // Compares only the start of the name, which also finds files kept beside the database under
    // the same ID, such as a journal.
    for (const auto& entry : std::filesystem::directory_iterator(profilesFolder()))
        EXPECT_FALSE(entry.path().filename().string().starts_with(gone.id.string())) << entry.path();

    Browser& restarted = open();
    EXPECT_EQ(restarted.profiles(), std::vector<Profile>{home});
    // Two favorites were seeded; the one left belongs to home.
    EXPECT_EQ(count(appDatabase(), "SELECT count(*) FROM favorite"), 1);
    EXPECT_EQ(count(appDatabase(), "SELECT count(*) FROM extension"), 0);
    EXPECT_TRUE(errors().empty());
}

TEST_F(BrowserSpacesTest, DeleteProfileThatCannotBeRemovedKeepsIt) {
    Browser& store = open();
    const UUID work = *store.createProfile("Work");
    const std::vector<Profile> profiles = store.profiles();
    refuse(appDatabase(), "DELETE", "profile");
    takeChanges();

    // The row in the app database has to go first. When that is refused, the deletion stops with
    // the list, the archive entry and the file untouched and nothing announced.
    EXPECT_FALSE(store.deleteProfile(work));
    EXPECT_EQ(store.profiles(), profiles);
    EXPECT_TRUE(store.archives().contains(work));
    EXPECT_TRUE(std::filesystem::exists(profileFile(work)));
    EXPECT_TRUE(takeChanges().empty());
    EXPECT_EQ(errors(), std::vector<std::string>{"Deleting Profile " + work.string() + " failed: refused"});
}

TEST_F(BrowserSpacesTest, AssignProfileUnloadsTheSpacesTabsAndShowsItsNewFavorites) {
    const Profile home{UUID::random(), "Default", true};
    const Profile work{UUID::random(), "Work", false};
    Tab f1 = makePinnedTab("https://f1.example/");
    Tab f2 = makePinnedTab("https://f2.example/");
    Tab w1 = makePinnedTab("https://w1.example/");
    Tab u1 = makeTab("https://u1.example/");
    Tab lone = makeTab("https://lone.example/");
    Tab s1 = makeTab("https://s1.example/");
    Tab s2 = makeTab("https://s2.example/");
    Space active = makeSpace(home.id, "Active");
    active.unpinnedItems = {tabItem(u1)};
    // The visible item is a favorite, which belongs to the Profile and not to the Space. That is
    // what makes it disappear when the Space changes its Profile.
    active.visibleItemID = f2.id;
    Space other = makeSpace(home.id, "Other");
    SidebarItem split = splitItem({s1, s2});
    other.unpinnedItems = {split, tabItem(lone)};
    other.visibleItemID = split.id();
    BrowserState state = makeState(active);
    state.spaces.push_back(other);
    state.favorites[home.id] = {f1, f2};
    state.favorites[work.id] = {w1};
    seed({home, work}, state);

    Browser& store = open();
    EXPECT_EQ(store.profileOfTab(f1.id), home);
    EXPECT_EQ(store.profileOfTab(s2.id), home);
    // No Space uses work yet; a favorite's Profile is found without one.
    EXPECT_EQ(store.profileOfTab(w1.id), work);
    EXPECT_FALSE(store.profileOfTab(UUID::random()));
    // Load every tab of the other space, leave a favorite visible there, come back.
    for (const Tab& tab : {s1, s2, lone, f1}) store.showTab(tab.id);
    store.switchToSpace(active.id);
    // f2 was loaded as the active Space's visible item and the other four by showTab. u1 has not
    // been shown yet, so it is missing here.
    EXPECT_EQ(store.loadedTabIDs(), ids({f1.id, f2.id, s1.id, s2.id, lone.id}));

    // The hidden space's visible favorite leaves with its Profile; the item that
    // followed it becomes visible there without loading.
    store.assignProfile(work.id, other.id);
    EXPECT_EQ(spaceWithID(store, other.id).profileID, work.id);
    EXPECT_EQ(spaceWithID(store, other.id).visibleItemID, split.id());
    // The Space's own tabs s1, s2 and lone changed Profile and are unloaded. f1 and f2 still
    // belong to home and stay loaded.
    EXPECT_EQ(store.loadedTabIDs(), ids({f1.id, f2.id}));
    // A Space's tab has no Profile of its own; it follows the Space, so the answer changes with
    // the assignment.
    EXPECT_EQ(store.profileOfTab(s2.id), work);

    // The active space's visible favorite leaves with its Profile; the item that
    // followed it is shown and loaded. The favorite itself still exists, hidden.
    store.assignProfile(work.id, active.id);
    EXPECT_EQ(store.favorites(), std::vector<Tab>{w1});
    EXPECT_EQ(store.activeSpace().visibleItemID, u1.id);
    // u1 joins because it is now visible in the active Space; f1 and f2 stay loaded although no
    // Space uses home any more.
    EXPECT_EQ(store.loadedTabIDs(), ids({f1.id, f2.id, u1.id}));
    // Losing its place as the visible item starts the favorite's idle time.
    EXPECT_EQ(anyTab(store.state(), f2.id)->idleSince, now);

    const BrowserState assigned = store.state();
    EXPECT_EQ(open().state(), assigned);
}

TEST_F(BrowserSpacesTest, DeleteProfileTakesTheIDStraightFromTheProfileList) {
    Browser& store = open();
    const UUID first = *store.createProfile("First");
    const UUID second = *store.createProfile("Second");
    // A copy with the default Profile at 0, First at 1 and Second at 2; it keeps all three after
    // the store's own list gets shorter.
    const std::vector<Profile> profiles = store.profiles();

    // The ID passed lives in the very list the deletion shortens.
    EXPECT_TRUE(store.deleteProfile(store.profiles()[1].id));
    EXPECT_EQ(store.profiles(), (std::vector<Profile>{profiles[0], profiles[2]}));
    // Erasing entry 1 moves Second into its place, so an ID read again through the same reference
    // would then be Second's. These checks would show it: the archive entry or the file of the
    // wrong Profile would be gone.
    EXPECT_FALSE(store.archives().contains(first));
    EXPECT_TRUE(store.archives().contains(second));
    EXPECT_FALSE(std::filesystem::exists(profileFile(first)));
    EXPECT_TRUE(std::filesystem::exists(profileFile(second)));
    // The remaining Profile's database is still open and takes its Archive.
    store.createSpace("Second", std::nullopt, SpaceColor::red, second);
    // The Space just created is active, so the tab belongs to Second, and closing it writes to
    // that Profile's database.
    store.closeTab(store.openTab(url("https://second.example/")));
    EXPECT_EQ(store.archive().size(), 1u);
    EXPECT_TRUE(errors().empty());
    EXPECT_EQ(open().profiles(), (std::vector<Profile>{profiles[0], profiles[2]}));
}
