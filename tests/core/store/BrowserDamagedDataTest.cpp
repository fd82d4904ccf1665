/*
 * Opens the store over damaged files and checks that it keeps what could be read, saves later
 * changes and loses none of the user's files; where a start cannot succeed, it must throw and
 * leave the data as it was. SetUp builds an intact data folder through the store's own operations,
 * closes the store and notes the IDs and file names that the tests use. A test then spoils the
 * files with raw SQL or file operations, opens the store, and often opens it once more to compare
 * what was saved with what is read. Tests with several cases need an intact folder before each
 * one, and get it by running SetUp again, undoing the damage or copying a folder kept aside.
 */
#include <unistd.h>

#include <fstream>

#include "base/FileError.h"
#include "store/StoreNotices.h"
#include "support/StoreFixture.h"

using namespace korvalin;
using namespace korvalin::storetest;

namespace {

// Whatever the stored files hold, the store starts, keeps what it could read,
// saves the next change, and removes no file of the user's.
class BrowserDamagedDataTest : public StoreTest {
protected:
    // Two Profiles with a Space each; the first Space, active, holds a split of
    // two tabs and a lone tab, the second one tab. Each Profile has History.
    void SetUp() override {
        Browser& store = open();
        mainProfile = store.profiles()[0].id;
        mainSpace = store.activeSpace().id;
        left = store.openTab(url("https://left.example/"));
        right = store.openTab(url("https://right.example/"));
        split = *store.createSplit({left, right});
        lone = store.openTab(url("https://lone.example/"));
        store.zoomIn(lone);
        workProfile = *store.createProfile("Work");
        workSpace = store.createSpace("Work", std::nullopt, SpaceColor::green, workProfile);
        workTab = store.openTab(url("https://work.example/"));
        store.tabDidCommitNavigation(workTab, url("https://work.example/"));
        // Back to the first Space, so that the next start finds it active, with the lone tab as
        // its visible item.
        store.switchToSpace(mainSpace);
        // Closed before the names are taken, and so that the tests can change the files with no
        // store using them.
        browser.reset();
        filesBefore = userFiles();
        // Drops the messages from building the folder, because a test later takes logged errors as
        // the sign that its damage was noticed.
        logged.clear();
    }

    // The names of the files under the data folder, wherever they were moved
    // (a moved file keeps its name's start), journals left out.
    std::set<std::string> userFiles() const {
        std::set<std::string> names;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(folder / "Data")) {
            if (!entry.is_regular_file()) continue;
            std::string name = entry.path().filename();
            // SQLite's rollback journal comes and goes with transactions, so its absence later is
            // no loss.
            if (name.ends_with("-journal")) continue;
            // Cuts a name such as "X.sqlite.damaged-1" back to "X.sqlite", so that a file set
            // aside still counts as present.
            if (auto damaged = name.find(".damaged-"); damaged != std::string::npos) name.resize(damaged);
            names.insert(name);
        }
        return names;
    }

    Database rawApp() const { return Database::open(appFile().string()); }

    static void executeAll(const Database& database, const std::vector<std::string>& statements) {
        database.withConnection([&](Connection& db) {
            db.execute("PRAGMA foreign_keys = OFF");
            for (const auto& sql : statements) db.execute(sql);
        });
    }

    // SQL literals for the two forms of an ID, raw bytes and text. SQLite does not treat a blob
    // and a text as equal, so a condition on one form misses rows that hold the other.
    static std::string blob(const UUID& id) { return "x'" + hex(id) + "'"; }
    static std::string text(const UUID& id) { return "'" + id.string() + "'"; }
    // The ID in each form a row may hold it in, for matching whatever earlier damage did.
    static std::string anyForm(const UUID& id) { return "(" + blob(id) + ", " + text(id) + ")"; }
    // Two digits a byte, the high half first: 0x2F gives digits[2] and digits[15], hence "2F".
    static std::string hex(const UUID& id) {
        static const char* digits = "0123456789ABCDEF";
        std::string text;
        for (auto byte : id.bytes) text += {digits[byte >> 4], digits[byte & 15]};
        return text;
    }

    // Assigned again whenever SetUp runs, so SQL built from them fits only the folder made by that
    // same run.
    UUID mainProfile, workProfile, mainSpace, workSpace, left, right, split, lone, workTab;
    std::set<std::string> filesBefore;
};

// Each case spoils an intact folder in one way, and its check judges what is special to it. The
// loop then holds every case to the same rules: the damage is logged, two changes in a row save
// and come back, and no file name is lost. The lambdas build their SQL when called, not when the
// table is made, because SetUp assigns the IDs afresh before each later case.
TEST_F(BrowserDamagedDataTest, EveryDamagedFileStartsKeepsTheRestAndSavesTheNextChange) {
    struct Case {
        const char* name;
        std::function<void()> damage;
        std::function<void(Browser&)> check;
    };
    const Case cases[] = {
        {"a profile row that does not read",
         [this] {
             // SQLite keeps the text as it is in a column meant for a boolean, so the row is still
             // there but cannot be read as a Profile.
             executeAll(rawApp(),
                        {"UPDATE profile SET isDefault = 'maybe' WHERE id = " + blob(workProfile)});
         },
         [this](Browser& store) {
             // Its Space uses the default Profile now; its file is kept aside, unopened.
             EXPECT_EQ(spaceWithID(store, workSpace).profileID, mainProfile);
             EXPECT_TRUE(std::filesystem::exists(profilesFolder() / "Unclaimed" /
                                                 (workProfile.string() + ".sqlite")));
             EXPECT_TRUE(std::filesystem::exists(profileFile(mainProfile)));
         }},
        {"an empty application database",
         [this] { std::ofstream(appFile(), std::ios::trunc); },
         [this](Browser& store) {
             // To SQLite an empty file is a valid database without tables, so opening it does not
             // fail. The single Space is the one a first run makes.
             EXPECT_EQ(store.spaces().size(), 1u);
             EXPECT_TRUE(std::filesystem::exists(profilesFolder() / "Unclaimed" /
                                                 (mainProfile.string() + ".sqlite")));
             // The window is told once what was lost and where the old files are.
             EXPECT_EQ(store.takeStartNotices(),
                       std::vector<std::string>{"Korvalin couldn't read its saved Spaces and tabs and started "
                                                "afresh. The files of the old Profiles were kept in \u201C" +
                                                (profilesFolder() / "Unclaimed").string() + "\u201D."});
             EXPECT_TRUE(store.takeStartNotices().empty());
             // Taking the notices empties the list, and this new start, which finds the Space just
             // stored, must not raise them again. The store reference is not used after this line,
             // as open() starts another store.
             EXPECT_TRUE(open().takeStartNotices().empty());
         }},
        {"a missing application database",
         [this] { std::filesystem::remove(appFile()); },
         [this](Browser&) {
             EXPECT_TRUE(std::filesystem::exists(profilesFolder() / "Unclaimed" /
                                                 (workProfile.string() + ".sqlite")));
         }},
        {"a Space whose Profile row is gone",
         [this] { executeAll(rawApp(), {"DELETE FROM profile WHERE id = " + blob(workProfile)}); },
         [this](Browser& store) {
             // The Profile row was deleted with foreign keys off, so nothing cascaded to its
             // Space, which now falls to the default Profile.
             EXPECT_EQ(spaceWithID(store, workSpace).profileID, mainProfile);
             // Its tabs close into an Archive, and searching works.
             store.switchToSpace(workSpace);
             store.closeTab(workTab);
             EXPECT_EQ(archiveIDs(store.archive()), std::vector<UUID>{workTab});
             EXPECT_NO_THROW(store.search("work", [](CommandBarResults) {}));
             store.switchToSpace(mainSpace);
         }},
        {"one tab stored twice, once as text",
         [this] {
             // The text form of the ID differs from the blob form for SQLite, so a uniqueness rule
             // on the column does not stop this row, although both forms name the same tab.
             executeAll(rawApp(),
                        {"INSERT INTO tab (id, spaceID, position, url, pageTitle) VALUES ('" + lone.string() +
                         "', " + blob(workSpace) + ", 9, 'https://copy.example/', 'Copy')"});
         },
         [this](Browser& store) {
             EXPECT_EQ(found(lone).url, url("https://lone.example/"));
             // These are left, right, lone and workTab. The copy adds no fifth, and the check
             // before it shows that the original row won.
             EXPECT_EQ(store.state().tabs().size(), 4u);
         }},
        {"split member rows under another Space",
         [this] {
             // Only the member rows move. The split's own row stays under the first Space, so the
             // two now disagree.
             executeAll(rawApp(), {"UPDATE tab SET spaceID = " + blob(workSpace) + " WHERE splitID = " +
                                     blob(split)});
         },
         [this](Browser& store) {
             EXPECT_EQ(found(left).url, url("https://left.example/"));
             // Saving the other Space first must not take the split's members with it.
             store.switchToSpace(workSpace);
             store.openTab(url("https://work-two.example/"));
             store.switchToSpace(mainSpace);
             EXPECT_EQ(store.saveFailure(), std::nullopt);
             EXPECT_EQ(open().visibleItem()->id(), lone);
             // Read through browser, because the line before started a new store. The two items
             // are the split, which counts once, and the lone tab.
             EXPECT_EQ(browser->activeSpace().unpinnedItems.size(), 2u);
         }},
        {"NULL where a Profile database promises a value",
         [this] {
             // The tables are made again without constraints, so that SQLite accepts the NULLs.
             executeAll(profileDatabase(mainProfile),
                        {"DROP TABLE pageZoom", "CREATE TABLE pageZoom (site TEXT, zoom DOUBLE)",
                         "INSERT INTO pageZoom VALUES ('lone.example', 1.1), (NULL, 2), ('null.example', NULL)",
                         "DROP TABLE sitePermission",
                         "CREATE TABLE sitePermission (site TEXT, permission TEXT, decision TEXT)",
                         "INSERT INTO sitePermission VALUES (NULL, 'camera', 'allow'), "
                         "('a.example', 'camera', 'block')"});
         },
         [this](Browser& store) {
             // Of the three zoom rows only the one with both a site and a zoom is kept, and of the
             // two permission rows only the one with a site.
             EXPECT_EQ(store.pageZooms().at(mainProfile), (Browser::SiteZooms{{"lone.example", 1.1}}));
             EXPECT_EQ(store.sitePermissions().at(mainProfile).size(), 1u);
         }},
        {"a split row whose ID is NULL",
         [this] {
             // SQLite admits NULL in a primary key of this type unless NOT NULL is declared, so
             // the table is rebuilt with such a key. The rows are copied before the old table is
             // dropped, which keeps the intact split, and SELECT * relies on both tables having
             // the same column order. With foreign keys off, the drop leaves rows that refer to
             // the split alone.
             executeAll(rawApp(),
                        {"CREATE TABLE split2 (id BLOB PRIMARY KEY, spaceID BLOB NOT NULL REFERENCES space(id) ON "
                         "DELETE CASCADE, position INTEGER NOT NULL, isPinned BOOLEAN NOT NULL, layout TEXT NOT "
                         "NULL, focusedTabID BLOB NOT NULL)",
                         "INSERT INTO split2 SELECT * FROM split", "DROP TABLE split",
                         "ALTER TABLE split2 RENAME TO split",
                         "INSERT INTO split VALUES (NULL, " + blob(mainSpace) + ", 5, 0, '{}', " +
                             blob(left) + ")"});
         },
         [this](Browser& store) {
             // The row without an ID is passed over, and the visible item is still the one that
             // was showing when the store closed.
             EXPECT_EQ(store.visibleItem()->id(), lone);
         }},
        {"a Profile database that is not a database",
         [this] { std::ofstream(profileFile(workProfile), std::ios::trunc) << std::string(4096, 'x'); },
         [this](Browser& store) {
             EXPECT_EQ(store.takeStartNotices(), std::vector<std::string>{profileStartedAfreshNotice("Work")});
             EXPECT_TRUE(store.takeStartNotices().empty());
             bool keptAside = false;
             // The name set aside has an ending the test cannot know, so it is matched by its
             // start. The size must be that of the bytes written above, which shows that the
             // spoiled file was moved whole.
             for (const auto& entry : std::filesystem::directory_iterator(profilesFolder())) {
                 std::string name = entry.path().filename();
                 keptAside = keptAside || (name.starts_with(workProfile.string() + ".sqlite.damaged-") &&
                                           std::filesystem::file_size(entry.path()) == 4096);
             }
             EXPECT_TRUE(keptAside);
             // Tabs are rows of the application database, so they survive the loss of a Profile's
             // own database.
             EXPECT_EQ(found(workTab).url, url("https://work.example/"));
         }},
        {"stored times and addresses that do not read back",
         [this] {
             // 1e999 is too large for a double, and SQLite turns it into infinity, which is no
             // usable time. The second row has angle brackets in the host of its address. In the
             // C++ literal the hex escape ends at '<', since that is not a hex digit.
             executeAll(rawApp(),
                        {"INSERT INTO tab (id, spaceID, position, url, pageTitle, idleSince) VALUES (" +
                             blob(UUID::random()) + ", " + blob(mainSpace) + ", 7, 'https://a.example/', '', 1e999)",
                         "INSERT INTO tab (id, spaceID, position, url, pageTitle) VALUES (" + blob(UUID::random()) +
                             ", " + blob(mainSpace) + ", 8, 'https://\xC3\xA9<x>.com/', '')"});
             executeAll(profileDatabase(mainProfile),
                        {"INSERT INTO archivedTab (id, spaceID, archivedAt, url, pageTitle) VALUES (" +
                         blob(UUID::random()) + ", " + blob(mainSpace) +
                         ", '2020-01-01 00:00:nan', 'https://b.example/', '')"});
         },
         [this](Browser& store) {
             // Both added tabs are left out and the four from SetUp remain. The archive is empty
             // because its only row has "nan" for its seconds.
             EXPECT_EQ(store.state().tabs().size(), 4u);
             EXPECT_TRUE(store.archives().at(mainProfile).empty());
         }},
    };

    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        // The first case uses the folder made before the test body ran, and the later ones build
        // their own. Comparing addresses works only while the loop takes each case by reference,
        // as a copy would never equal the first element.
        if (&test != &cases[0]) {
            browser.reset();
            std::filesystem::remove_all(folder / "Data");
            SetUp();
        }
        test.damage();
        Browser& store = open();
        test.check(store);
        EXPECT_FALSE(errors().empty()) << "what could not be read is logged";

        Browser& started = *browser;  // a check may have started the store again
        const UUID added = started.openTab(url("https://after.example/"));
        EXPECT_EQ(started.saveFailure(), std::nullopt);
        const BrowserState saved = started.state();
        Browser& reopened = open();
        EXPECT_EQ(reopened.state(), saved);
        EXPECT_EQ(found(added).url, url("https://after.example/"));
        // A second change saves too.
        reopened.closeTab(added);
        EXPECT_EQ(reopened.saveFailure(), std::nullopt);
        // One tab fewer than in the saved state: the closing reached the file and did not happen
        // in memory alone.
        EXPECT_EQ(open().state().tabs().size(), saved.tabs().size() - 1);

        std::set<std::string> after = userFiles();
        for (const std::string& name : filesBefore) {
            if (name == "app.sqlite") continue;  // made again when it was lost
            EXPECT_TRUE(after.contains(name)) << name << " was lost";
        }
    }
}

// The contrast to the cases above: when all Profile rows read, a file that belongs to none of them
// is removed, not moved to "Unclaimed".
TEST_F(BrowserDamagedDataTest, ACleanStartStillRemovesTheFilesOfDeletedProfiles) {
    std::ofstream(profilesFolder() / (UUID::random().string() + ".sqlite")) << "left by a deleted Profile";
    open();
    // Equal sets show both that the added file went and that none of the others did.
    EXPECT_EQ(userFiles(), filesBefore);
    EXPECT_FALSE(std::filesystem::exists(profilesFolder() / "Unclaimed"));
}

TEST_F(BrowserDamagedDataTest, FailedSavesAreReportedUntilASaveSucceeds) {
    Browser& store = open();
    // Insertions into the tab table fail from here until allow() lifts the refusal, while the
    // store stays open and goes on working in memory.
    refuse(appDatabase(), "INSERT", "tab");
    // Empties the list of announced changes, so that the next call returns only what opening the
    // tab announces.
    takeChanges();
    const UUID first = store.openTab(url("https://first.example/"));
    EXPECT_EQ(store.saveFailure(), std::optional<std::string>("refused"));
    EXPECT_EQ(saveFailureBanner(*store.saveFailure()), "Korvalin can't save your changes: refused");
    auto announced = takeChanges();
    EXPECT_NE(std::find(announced.begin(), announced.end(), BrowserField::saveFailure), announced.end());

    // Still failing: the same failure is not announced again.
    store.openTab(url("https://second.example/"));
    announced = takeChanges();
    EXPECT_EQ(std::find(announced.begin(), announced.end(), BrowserField::saveFailure), announced.end());

    allow(appDatabase(), "INSERT", "tab");
    const UUID third = store.openTab(url("https://third.example/"));
    EXPECT_EQ(store.saveFailure(), std::nullopt);
    Browser& reopened = open();
    // This tab was opened while saving was refused. It is in the file only because the later save
    // that succeeded carried the earlier change along with its own.
    EXPECT_TRUE(anyTab(reopened.state(), first));
    EXPECT_TRUE(anyTab(reopened.state(), third));
}

TEST_F(BrowserDamagedDataTest, AProfileDatabaseThatCannotBeMadeAgainFailsTheStartNamingIt) {
    // A folder where the file should be: it cannot be moved aside into a fresh file's place.
    std::filesystem::remove(profileFile(workProfile));
    std::filesystem::create_directories(profileFile(workProfile) / "inside");
    // A try block in place of EXPECT_THROW, because the file named by the error is examined too.
    // An exception of another type passes the handler and fails the test.
    try {
        open();
        ADD_FAILURE() << "the start went on";
    } catch (const FileError& error) {
        EXPECT_EQ(error.file(), profileFile(workProfile));
    }
}

// Each case blocks the start, expects an exception, removes the obstacle and expects the very
// state from before. That state is taken once for all cases, so a failed start that changed
// something would show in its own case or a later one.
TEST_F(BrowserDamagedDataTest, AStartThatFailsWritesNothingAndTheNextStartHasEverything) {
    const BrowserState before = open().state();
    browser.reset();
    // Two cases use this path in turn. Each repair must move its content back, or the next rename
    // would meet something already there.
    const std::filesystem::path aside = folder / "aside";
    struct Case {
        const char* name;
        std::function<bool()> damage;  // false when it cannot be done here
        std::function<void()> repair;
    };
    const Case cases[] = {
        {"a Profiles folder that cannot be read",
         [this] {
             std::filesystem::permissions(profilesFolder(), std::filesystem::perms::none);
             // Permissions do not hold for the superuser.
             return ::access(profilesFolder().c_str(), R_OK) != 0;
         },
         [this] { std::filesystem::permissions(profilesFolder(), std::filesystem::perms::owner_all); }},
        {"a file in the place of the Profiles folder",
         [&] {
             // Renamed rather than deleted, so that the repair brings back the same files and not
             // copies.
             std::filesystem::rename(profilesFolder(), aside);
             std::ofstream(profilesFolder()) << "not a folder";
             return true;
         },
         [&] {
             std::filesystem::remove(profilesFolder());
             std::filesystem::rename(aside, profilesFolder());
         }},
        {"a folder in the place of a Profile database",
         [&] {
             std::filesystem::rename(profileFile(workProfile), aside);
             std::filesystem::create_directories(profileFile(workProfile) / "inside");
             return true;
         },
         [&] {
             // remove_all, because the folder standing in for the file has another folder inside
             // it.
             std::filesystem::remove_all(profileFile(workProfile));
             std::filesystem::rename(aside, profileFile(workProfile));
         }},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        if (!test.damage()) {
            // Even damage without effect has changed the permissions, so they are put back before
            // the case is passed over.
            test.repair();
            continue;
        }
        EXPECT_THROW(open(), std::exception);
        // After the exception the fixture holds no store, so nothing half built can be used by
        // mistake.
        EXPECT_FALSE(browser);
        test.repair();
        EXPECT_EQ(open().state(), before);
        // Closed so that the next case moves files that no store has open.
        browser.reset();
    }
}

// Damaged rows of different kinds together: whatever mix the file holds, the
// store starts, every change saves, and no tab or Space the user had goes.
TEST_F(BrowserDamagedDataTest, MixedDamagedRowsNeverMakeASaveFailOrLoseATab) {
    // Made once, outside the damages, so that the row one of them inserts can be counted by its ID
    // afterwards.
    const UUID unreadableTab = UUID::random();
    struct Damage {
        const char* name;
        std::vector<std::string> statements;
    };
    // The IDs are written into the SQL once, here. That ties these statements to the folder from
    // the SetUp before this test, and run() therefore restores a copy of that folder and does not
    // call SetUp again. Conditions use anyForm because an earlier damage in the mix may already
    // have turned an ID into text.
    const std::vector<Damage> damages = {
        {"a tab stored twice, once as text",
         {"INSERT INTO tab (id, spaceID, position, url, pageTitle) VALUES (" + text(lone) + ", " + blob(workSpace) +
          ", 9, 'https://copy.example/', 'Copy')"}},
        {"split member rows under another Space",
         {"UPDATE tab SET spaceID = " + blob(workSpace) + " WHERE splitID IN " + anyForm(split)}},
        {"a Space ID stored as text",
         {"UPDATE space SET id = " + text(workSpace) + " WHERE id IN " + anyForm(workSpace)}},
        {"a split ID stored as text", {"UPDATE split SET id = " + text(split) + " WHERE id IN " + anyForm(split)}},
        {"a split layout that does not read",
         {"UPDATE split SET layout = '{\"oops\":1}' WHERE id IN " + anyForm(split)}},
        {"a split row in another Space",
         {"UPDATE split SET spaceID = " + blob(workSpace) + " WHERE id IN " + anyForm(split)}},
        {"a split row that does not read",
         {"UPDATE split SET isPinned = 'maybe' WHERE id IN " + anyForm(split)}},
        // Last, so a mix holds it when its last damage is this one.
        {"a tab row that does not read",
         {"INSERT INTO tab (id, spaceID, position, url, pageTitle) VALUES (" + blob(unreadableTab) + ", " +
          blob(mainSpace) + ", 1, '', 'Unreadable')"}},
    };
    // Beside the data folder, not within it, so that it survives when run() deletes that one. The
    // store is closed at this point, as SetUp ends without one.
    const std::filesystem::path pristine = folder / "Pristine";
    std::filesystem::copy(folder / "Data", pristine, std::filesystem::copy_options::recursive);
    // Counts both forms of the ID, so a tab is found whether its row holds bytes or text.
    auto storedRows = [&](const UUID& id) {
        return count(rawApp(), "SELECT count(*) FROM tab WHERE id IN " + anyForm(id));
    };

    // Applies one mix to a fresh copy of the folder, then changes, reopens and compares. The mix
    // must not be empty, since its last element is looked at below, and its pointers lead into
    // damages, which must not change meanwhile.
    auto run = [&](const std::vector<const Damage*>& mix) {
        std::string name;
        for (const Damage* damage : mix) name += std::string(name.empty() ? "" : " + ") + damage->name;
        SCOPED_TRACE(name);
        browser.reset();
        std::filesystem::remove_all(folder / "Data");
        std::filesystem::copy(pristine, folder / "Data", std::filesystem::copy_options::recursive);
        // BEGIN and COMMIT travel as ordinary statements, which works because executeAll uses one
        // connection for the whole list. A mix is applied whole or not at all.
        std::vector<std::string> statements{"BEGIN"};
        for (const Damage* damage : mix) statements.insert(statements.end(), damage->statements.begin(), damage->statements.end());
        statements.push_back("COMMIT");
        executeAll(rawApp(), statements);

        Browser& store = open();
        // The four tabs from SetUp are required outright, so one that is absent at the start fails
        // the comparison at the end. What else the store shows after the damage is added, and must
        // survive as well.
        std::set<UUID> kept{left, right, lone, workTab};
        for (const Tab& tab : store.state().tabs()) kept.insert(tab.id);
        // A change in each Space, the active one last.
        store.switchToSpace(workSpace);
        kept.insert(store.openTab(url("https://after-work.example/")));
        store.switchToSpace(mainSpace);
        const UUID added = store.openTab(url("https://after.example/"));
        kept.insert(added);
        EXPECT_EQ(store.saveFailure(), std::nullopt);
        const BrowserState saved = store.state();

        Browser& reopened = open();
        EXPECT_EQ(reopened.state(), saved);
        std::set<UUID> tabs;
        for (const Tab& tab : reopened.state().tabs()) tabs.insert(tab.id);
        // Equality works both ways: no expected tab is lost and no unexpected one turns up after
        // the restart.
        EXPECT_EQ(tabs, kept);
        std::set<UUID> spaces;
        for (const Space& space : reopened.spaces()) spaces.insert(space.id);
        EXPECT_EQ(spaces, (std::set<UUID>{mainSpace, workSpace}));
        // Only the last damage writes this row, and mixes are built with rising indices, so the
        // row is present exactly when that damage ends the mix. The comparison turns into 1 or 0,
        // the number of rows expected.
        EXPECT_EQ(storedRows(unreadableTab), std::int64_t{mix.back() == &damages.back()})
            << "a row that did not read stays";

        // A second change saves too, and what it removes is gone from the file.
        reopened.closeTab(added);
        EXPECT_EQ(reopened.saveFailure(), std::nullopt);
        EXPECT_EQ(storedRows(added), 0);
    };
    // Rising indices give each combination once, in the order of the table: eight damages make 28
    // pairs and 56 triples, 84 runs in all. The order also keeps the last damage at the end of any
    // mix that has it, which the row count in run() relies on.
    for (std::size_t a = 0; a < damages.size(); ++a) {
        for (std::size_t b = a + 1; b < damages.size(); ++b) {
            run({&damages[a], &damages[b]});
            for (std::size_t c = b + 1; c < damages.size(); ++c) run({&damages[a], &damages[b], &damages[c]});
        }
    }
}

}  // namespace
