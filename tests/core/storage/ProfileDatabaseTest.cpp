/*
 * Checks the per-profile store against real SQLite: its schema, the archive of tabs and splits,
 * history, page zooms and site permissions. A test opens a database in memory, or beside appFile
 * in a fresh temporary folder when files on disk matter, saves through the public methods and
 * compares what the matching load returns. Where a load could hide leftovers, count looks at the
 * tables directly. Raw SQL through the queue plants damaged rows and triggers that refuse inserts,
 * so that failure paths run without special hooks in the store.
 */
#include <glib.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <set>
#include <tuple>

#include "model/SplitLayout.h"
#include "storage/Connection.h"
#include "storage/DatabaseError.h"
#include "storage/Migrator.h"
#include "storage/ProfileDatabase.h"
#include "support/ModelFixtures.h"

using namespace korvalin;
using namespace korvalin::fixtures;

namespace {

class ProfileDatabaseTest : public ::testing::Test {
protected:
    void SetUp() override {
        GError* error = nullptr;
        // GLib replaces the six X characters with a unique suffix and creates the folder, so tests
        // running side by side do not share files. The returned string belongs to the caller,
        // hence the g_free once the path holds its own copy.
        char* made = g_dir_make_tmp("korvalin-profile-XXXXXX", &error);
        ASSERT_NE(made, nullptr) << (error ? error->message : "");
        folder = made;
        g_free(made);
        appFile = folder / "app.sqlite";
    }
    // Databases are locals of the test bodies, so they are destroyed before this runs and no open
    // connection still uses the files being removed.
    void TearDown() override { std::filesystem::remove_all(folder); }

    // The table name is pasted into the SQL because SQLite cannot bind identifiers, so pass
    // literal names. Dereferencing the result needs no check: count(*) without GROUP BY yields one
    // row even for an empty table.
    static std::int64_t count(const ProfileDatabase& database, const std::string& table) {
        return database.queue().read(
            [&](Connection& db) { return *db.queryValue<std::int64_t>("SELECT count(*) FROM " + table); });
    }

    std::filesystem::path folder;
    // Not created by the fixture. The path tells ProfileDatabase where to work: profile databases
    // go into a "Profiles" folder next to it.
    std::filesystem::path appFile;
};

// Times with whole milliseconds, as the stored text keeps them.
Date at(double seconds) {
    // A double of this size still holds fractions such as 0.125 exactly, so a time compares equal
    // after it has been written and read again.
    return Date{750'000'000.0 + seconds};
}

// The default space is a new random ID for each call, since default arguments are evaluated per
// call. Pass spaceID when two items have to share a space or when one item is built twice and
// compared.
ArchivedItem archivedTab(Tab tab, Date archivedAt, UUID spaceID = UUID::random()) {
    return ArchivedItem{SidebarItem::tab(std::move(tab)), spaceID, archivedAt};
}

ArchivedItem archivedSplit(Split split, Date archivedAt, UUID spaceID = UUID::random()) {
    return ArchivedItem{SidebarItem::split(std::move(split)), spaceID, archivedAt};
}

// Keeps the order of the items, so comparing the result also checks how the archive was sorted.
std::vector<UUID> idsOf(const std::vector<ArchivedItem>& items) {
    std::vector<UUID> ids;
    for (const auto& item : items) ids.push_back(item.id());
    return ids;
}

TEST_F(ProfileDatabaseTest, OpensBesideTheAppDatabaseAndReopensWithoutMigrating) {
    auto profileID = UUID::random();
    auto item = archivedTab(makeTab("https://example.com/a", "A"), at(1.5));
    {
        // The inner scope destroys this database before the second open, so what is read later has
        // come from the file and not from a live connection.
        auto database = ProfileDatabase::open(profileID, appFile);
        EXPECT_EQ(Migrator::appliedIdentifiers(database.queue()),
                  (std::vector<std::string>{"v1 Archive", "v2 History", "v3 Page Zoom", "v4 Site Permissions",
                                            "v5 Archived Splits"}));
        database.queue().withConnection([](Connection& db) {
            EXPECT_EQ(db.queryValue<std::int64_t>("PRAGMA mmap_size"), ProfileDatabase::mappedBytes);
            EXPECT_EQ(db.queryValue<std::int64_t>("PRAGMA cache_size"), -ProfileDatabase::cacheKibibytes);
        });
        database.save(item);
        database.recordVisit(url("https://example.com/a"), at(2));
        database.savePageZoom(1.25, "example.com");
    }
    EXPECT_TRUE(std::filesystem::is_regular_file(folder / "Profiles" / (profileID.string() + ".sqlite")));

    // A migration run again would fail on its existing table.
    auto reopened = ProfileDatabase::open(profileID, appFile);
    EXPECT_EQ(Migrator::appliedIdentifiers(reopened.queue()).size(), 5u);
    EXPECT_EQ(reopened.loadArchive(), std::vector<ArchivedItem>{item});
    // The search time lies one second after the recorded visit, and the limit of 10 leaves room
    // for a duplicate entry to show up in the size.
    EXPECT_EQ(reopened.searchHistoryNow("example", 10, at(3)).size(), 1u);
    EXPECT_EQ(reopened.loadPageZooms(), (std::map<std::string, double>{{"example.com", 1.25}}));
}

TEST_F(ProfileDatabaseTest, SchemaHoldsExactlyTheTablesIndexesAndTriggers) {
    // Keyed by type and name, with the SQL text as sqlite_master keeps it. The comparison is by
    // text, so a changed space or quote in a migration fails here even if the schema means the
    // same. The three triggers keep the full-text index in step with historyEntry. The index has
    // no copy of the content, so its 'delete' command must be handed the old values to find the
    // terms to remove, and an update is therefore a delete followed by an insert.
    const std::map<std::pair<std::string, std::string>, std::string> expected{
        {{"table", "archivedTab"},
         R"(CREATE TABLE "archivedTab" ("id" BLOB PRIMARY KEY NOT NULL, "spaceID" BLOB NOT NULL, "archivedAt" DATETIME NOT NULL, "url" TEXT NOT NULL, "pageTitle" TEXT NOT NULL, "faviconURL" TEXT, "splitID" BLOB REFERENCES "archivedSplit"("id") ON DELETE CASCADE))"},
        {{"index", "archivedTab_on_archivedAt"},
         R"(CREATE INDEX "archivedTab_on_archivedAt" ON "archivedTab"("archivedAt"))"},
        {{"table", "historyEntry"},
         R"(CREATE TABLE "historyEntry" ("id" INTEGER PRIMARY KEY AUTOINCREMENT, "url" TEXT NOT NULL UNIQUE, "pageTitle" TEXT NOT NULL, "visitCount" INTEGER NOT NULL, "lastVisitedAt" DATETIME NOT NULL))"},
        {{"table", "historyEntryText"},
         R"(CREATE VIRTUAL TABLE "historyEntryText" USING fts5(pageTitle, url, tokenize='''unicode61'' ''remove_diacritics'' ''2''', content='historyEntry', content_rowid='id'))"},
        {{"trigger", "__historyEntryText_ai"},
         "CREATE TRIGGER \"__historyEntryText_ai\" AFTER INSERT ON \"historyEntry\" BEGIN\n"
         "    INSERT INTO \"historyEntryText\"(\"rowid\", \"pageTitle\", \"url\") VALUES (new.\"id\", "
         "new.\"pageTitle\", new.\"url\");\n"
         "END"},
        {{"trigger", "__historyEntryText_ad"},
         "CREATE TRIGGER \"__historyEntryText_ad\" AFTER DELETE ON \"historyEntry\" BEGIN\n"
         "    INSERT INTO \"historyEntryText\"(\"historyEntryText\", \"rowid\", \"pageTitle\", \"url\") "
         "VALUES('delete', old.\"id\", old.\"pageTitle\", old.\"url\");\n"
         "END"},
        {{"trigger", "__historyEntryText_au"},
         "CREATE TRIGGER \"__historyEntryText_au\" AFTER UPDATE ON \"historyEntry\" BEGIN\n"
         "    INSERT INTO \"historyEntryText\"(\"historyEntryText\", \"rowid\", \"pageTitle\", \"url\") "
         "VALUES('delete', old.\"id\", old.\"pageTitle\", old.\"url\");\n"
         "    INSERT INTO \"historyEntryText\"(\"rowid\", \"pageTitle\", \"url\") VALUES (new.\"id\", "
         "new.\"pageTitle\", new.\"url\");\n"
         "END"},
        {{"table", "pageZoom"},
         R"(CREATE TABLE "pageZoom" ("site" TEXT PRIMARY KEY NOT NULL, "zoom" DOUBLE NOT NULL))"},
        {{"table", "sitePermission"},
         R"(CREATE TABLE "sitePermission" ("site" TEXT NOT NULL, "permission" TEXT NOT NULL, "decision" TEXT NOT NULL, PRIMARY KEY ("site", "permission")))"},
        {{"table", "archivedSplit"},
         R"(CREATE TABLE "archivedSplit" ("id" BLOB PRIMARY KEY NOT NULL, "spaceID" BLOB NOT NULL, "archivedAt" DATETIME NOT NULL, "layout" TEXT NOT NULL, "focusedTabID" BLOB NOT NULL))"},
        {{"index", "archivedSplit_on_archivedAt"},
         R"(CREATE INDEX "archivedSplit_on_archivedAt" ON "archivedSplit"("archivedAt"))"},
        {{"table", std::string(Migrator::recordTable)},
         "CREATE TABLE " + std::string(Migrator::recordTable) + " (identifier TEXT NOT NULL PRIMARY KEY)"},
    };
    // FTS5's own tables, whose definitions are its business.
    const std::set<std::string> shadowTables{"historyEntryText_data", "historyEntryText_idx",
                                             "historyEntryText_docsize", "historyEntryText_config"};

    // Both ways of opening have to end at the same schema, because most tests here run in memory
    // and would otherwise say little about databases on disk.
    for (bool inMemory : {false, true}) {
        SCOPED_TRACE(inMemory ? "in memory" : "on file");
        auto database = inMemory ? ProfileDatabase::inMemory() : ProfileDatabase::open(UUID::random(), appFile);
        std::map<std::pair<std::string, std::string>, std::string> found;
        std::set<std::string> shadows;
        database.queue().read([&](Connection& db) {
            // An underscore is a wildcard in LIKE, so it is escaped to match literally. The filter
            // drops SQLite's own objects, such as sqlite_sequence for the AUTOINCREMENT key and
            // the automatic indexes of primary keys, whose sql column is NULL and could not be
            // read as text.
            db.query("SELECT type, name, sql FROM sqlite_master WHERE name NOT LIKE 'sqlite\\_%' ESCAPE '\\'", {},
                     [&](const Row& row) {
                         auto name = row.get<std::string>(1);
                         // The trailing underscore matters: historyEntryText itself does not match
                         // and stays in the compared schema, while historyEntryText_data and its
                         // siblings are checked by name alone.
                         if (name.starts_with("historyEntryText_")) {
                             shadows.insert(name);
                         } else {
                             found[{row.get<std::string>(0), name}] = row.get<std::string>(2);
                         }
                     });
        });
        EXPECT_EQ(found, expected);
        EXPECT_EQ(shadows, shadowTables);
    }
}

TEST_F(ProfileDatabaseTest, DeleteAllKeepsOnlyWhatStartsWithAKeptProfileID) {
    auto kept = UUID::random();
    auto gone = UUID::random();
    auto profiles = folder / "Profiles";
    // Nothing to clear yet: no error.
    EXPECT_NO_THROW(ProfileDatabase::deleteAll({kept}, appFile));

    // The returned database is a temporary that dies at the end of the statement, so both files
    // exist and are closed before deleteAll runs.
    ProfileDatabase::open(kept, appFile);
    ProfileDatabase::open(gone, appFile);
    std::string lowerKept = kept.string();
    for (char& c : lowerKept) c = static_cast<char>(g_ascii_tolower(c));
    // The first two names start with the kept ID and must survive, whatever follows it. The
    // lower-cased ID and the stray name must go, so the prefix is compared with regard to case.
    for (const auto& name :
         {kept.string() + ".sqlite-wal", kept.string() + "-notes", lowerKept + ".sqlite", std::string("stray.txt")}) {
        std::ofstream(profiles / name) << "x";
    }
    // A folder with something inside needs a recursive removal; a plain remove would fail on it.
    std::filesystem::create_directories(profiles / "folder" / "inner");
    std::ofstream(profiles / "folder" / "inner" / "file") << "x";

    ProfileDatabase::deleteAll({kept}, appFile);

    std::set<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(profiles)) left.insert(entry.path().filename());
    EXPECT_EQ(left, (std::set<std::string>{kept.string() + ".sqlite", kept.string() + ".sqlite-wal",
                                           kept.string() + "-notes"}));

    // With no profile to keep, the contents go but the "Profiles" folder itself stays. is_empty
    // would throw if the folder were missing.
    ProfileDatabase::deleteAll({}, appFile);
    EXPECT_TRUE(std::filesystem::is_empty(profiles));
}

TEST_F(ProfileDatabaseTest, ArchiveLoadsNewestFirstWithLoneTabsBeforeSplitsOnEqualTimes) {
    auto database = ProfileDatabase::inMemory();
    auto space = UUID::random();
    Tab withFavicon = makeTab("https://example.com/lone", "Lone");
    withFavicon.faviconURL = url("https://example.com/favicon.ico");

    auto oldest = archivedTab(makeTab("https://example.com/old"), at(0.125), space);
    auto middle = archivedTab(withFavicon, at(10), space);
    // Shares its time of 20 with newestTab and is saved before it, yet is expected after it. That
    // shows the tie is settled by kind, lone tab first, and not by the order of saving.
    auto firstSplit = archivedSplit(makeSplit({makeTab("https://a.example/"), makeTab("https://b.example/")}), at(20));
    auto newestTab = archivedTab(makeTab("https://example.com/new"), at(20), space);
    // Member rows written against layout order still load in layout order.
    Split reversed =
        makeSplit({makeTab("https://c.example/"), makeTab("https://d.example/"), makeTab("https://e.example/")});
    // A copy has the same split ID, tab IDs and layout; just the tabs vector is turned round. The
    // rows are written as e, d, c and must load as c, d, e, which is what the comparison with
    // secondSplit checks.
    Split writtenBackwards = reversed;
    std::reverse(writtenBackwards.tabs.begin(), writtenBackwards.tabs.end());
    auto secondSplit = archivedSplit(reversed, at(20));

    for (const auto& item : {oldest, firstSplit, newestTab, middle}) database.save(item);
    // The space ID is taken from secondSplit because the helper would otherwise make up another
    // one and the loaded item could not equal the expected one.
    database.save(archivedSplit(writtenBackwards, at(20), secondSplit.spaceID));
    // Enough equal times that an unstable sort would reorder them.
    std::vector<ArchivedItem> sameTime;
    for (int i = 0; i < 24; ++i) {
        sameTime.push_back(archivedTab(makeTab("https://example.com/" + std::to_string(i)), at(5), space));
        database.save(sameTime.back());
    }

    // Sorted by time this gives 20, 20, 20, 10, then the 24 items at 5, then 0.125. Items of the
    // same kind and time keep the order in which they were saved.
    std::vector<ArchivedItem> expected{newestTab, firstSplit, secondSplit, middle};
    expected.insert(expected.end(), sameTime.begin(), sameTime.end());
    expected.push_back(oldest);
    EXPECT_EQ(database.loadArchive(), expected);
}

TEST_F(ProfileDatabaseTest, ArchiveLeavesOutSplitsThatDoNotFitAndRowsThatDoNotRead) {
    struct Case {
        std::string name;
        // Damages the stored rows of split (a, b) with the split's ID, tab a and tab b.
        std::function<void(Connection&, const UUID& split, const UUID& a, const UUID& b)> damage;
        // What the one report names (empty: nothing is reported), given the split's and tab a's IDs.
        std::function<std::vector<std::string>(const UUID& split, const UUID& a)> reported;
    };
    auto none = [](const UUID&, const UUID&) { return std::vector<std::string>{}; };
    // The first three cases hold rows that read well but do not fit together, and these are left
    // out silently. The remaining five hold a value that cannot be read, and these give one report
    // naming the row and the column.
    const std::vector<Case> cases{
        {"layout names a tab without a row",
         [](Connection& db, const UUID&, const UUID&, const UUID& b) {
             db.execute("DELETE FROM archivedTab WHERE id = ?", b);
         },
         none},
        {"a member the layout does not name",
         [](Connection& db, const UUID&, const UUID&, const UUID&) {
             // The fresh database holds a single split, so the SELECT yields one row and the extra
             // tab takes its space, time and split ID from there. Layout and members then differ
             // by one tab, and the split is dropped rather than shown without it.
             db.execute(
                 "INSERT INTO archivedTab (id, spaceID, archivedAt, url, pageTitle, splitID) "
                 "SELECT ?, spaceID, archivedAt, 'https://extra.example/', 'Extra', id FROM archivedSplit",
                 UUID::random());
         },
         none},
        {"layout names one member twice",
         [](Connection& db, const UUID&, const UUID& a, const UUID&) {
             // Tab b still has its row but is no longer named, while a is named twice. The number
             // of leaves equals the number of rows, 2 and 2, so comparing sizes alone would let
             // this through.
             auto twice =
                 SplitLayout::division(SplitAxis::horizontal, {SplitLayout::tab(a), SplitLayout::tab(a)}, {0.5, 0.5});
             db.execute("UPDATE archivedSplit SET layout = ?", twice.jsonText());
         },
         none},
        {"layout that does not decode",
         [](Connection& db, const UUID&, const UUID&, const UUID&) {
             // This is valid JSON of the wrong shape, so the failure comes from decoding the
             // layout and not from parsing the text.
             db.execute("UPDATE archivedSplit SET layout = '{\"leaf\": 3}'");
         },
         [](const UUID& split, const UUID&) {
             return std::vector<std::string>{"\"archivedSplit\" row " + split.string(), "\"layout\""};
         }},
        {"focused tab that is no UUID",
         [](Connection& db, const UUID&, const UUID&, const UUID&) {
             // Two bytes where a UUID needs sixteen. The row's own ID is intact, so the report can
             // still name the split by it.
             db.execute("UPDATE archivedSplit SET focusedTabID = x'0102'");
         },
         [](const UUID& split, const UUID&) {
             return std::vector<std::string>{"\"archivedSplit\" row " + split.string(), "\"focusedTabID\""};
         }},
        {"member whose address does not read",
         [](Connection& db, const UUID&, const UUID& a, const UUID&) {
             // One unreadable member takes the whole split out, tab b included. The report names
             // the member's row, and the split that is now incomplete adds no second report.
             db.execute("UPDATE archivedTab SET url = '' WHERE id = ?", a);
         },
         [](const UUID&, const UUID& a) {
             return std::vector<std::string>{"\"archivedTab\" row " + a.string(), "\"url\""};
         }},
        {"lone row whose id does not read",
         [](Connection& db, const UUID&, const UUID&, const UUID&) {
             // Without a splitID the column is NULL, which makes this a lone row. Its ID is the
             // very value that does not read, so the report has to fall back on the rowid.
             db.execute(
                 "INSERT INTO archivedTab (id, spaceID, archivedAt, url, pageTitle) "
                 "VALUES (x'0102', x'0102', '2024-01-01 00:00:00.000', 'https://x.example/', 'Secret page')");
             // Removes the intact split, which would otherwise load and break the expectation that
             // just the lone tab is left.
             db.execute("DELETE FROM archivedSplit");
         },
         [](const UUID&, const UUID&) {
             return std::vector<std::string>{"\"archivedTab\" row with rowid", "\"id\""};
         }},
        {"lone row whose time does not read",
         [](Connection& db, const UUID&, const UUID&, const UUID&) {
             // Tab a is the first row written to archivedTab in this database, hence rowid 1.
             // Clearing its splitID first detaches it, so that deleting the split row below does
             // not cascade to it.
             db.execute("UPDATE archivedTab SET splitID = NULL, archivedAt = 'yesterday' WHERE rowid = 1");
             db.execute("DELETE FROM archivedSplit");
         },
         [](const UUID&, const UUID& a) {
             return std::vector<std::string>{"\"archivedTab\" row " + a.string(), "\"archivedAt\""};
         }},
    };

    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        auto database = ProfileDatabase::inMemory();
        Tab a = makeTab("https://a.example/", "Secret page");
        Tab b = makeTab("https://b.example/", "Secret page");
        auto split = makeSplit({a, b});
        auto lone = archivedTab(makeTab("https://lone.example/", "Lone"), at(1));
        database.save(archivedSplit(split, at(2)));
        database.save(lone);
        // The damage goes in through a plain write on the queue, past the checks of save, and
        // after the save so that the rest of the rows are well formed.
        database.queue().write([&](Connection& db) { test.damage(db, split.id, a.id, b.id); });

        std::vector<std::string> reports;
        auto loaded = database.loadArchive([&](const std::string& report) { reports.push_back(report); });

        // Neither the split nor its members as lone tabs; everything else loads.
        EXPECT_EQ(loaded, std::vector<ArchivedItem>{lone});
        auto words = test.reported(split.id, a.id);
        // Fatal on a mismatch, because the lines below index reports[0].
        ASSERT_EQ(reports.size(), words.empty() ? 0u : 1u);
        if (reports.empty()) continue;
        for (const auto& word : words) EXPECT_NE(reports[0].find(word), std::string::npos) << reports[0];
        // The titles of a, b and the planted row contain this word, so a report that quoted row
        // contents would be caught.
        EXPECT_EQ(reports[0].find("Secret"), std::string::npos) << "no page contents in " << reports[0];
    }
}

TEST_F(ProfileDatabaseTest, SavingAgainOverwritesTheItemsRows) {
    auto database = ProfileDatabase::inMemory();
    Tab tab = makeTab("https://example.com/", "First");
    database.save(archivedTab(tab, at(1)));
    tab.pageTitle = "Second";
    tab.faviconURL = url("https://example.com/icon.png");
    auto resaved = archivedTab(tab, at(2));
    database.save(resaved);

    Tab a = makeTab("https://a.example/"), b = makeTab("https://b.example/"), c = makeTab("https://c.example/");
    Split split = makeSplit({a, b, c});
    database.save(archivedSplit(split, at(3)));
    // Leaves a split of a and b under the same split ID. Saving it again has to remove the row of
    // c as well as rewrite the others.
    split.remove(c.id);
    auto smaller = archivedSplit(split, at(4));
    database.save(smaller);

    EXPECT_EQ(database.loadArchive(), (std::vector<ArchivedItem>{smaller, resaved}));
    // One lone tab plus a and b. Had the row of c stayed behind, this would be 4, and the split
    // might not fit its layout on loading.
    EXPECT_EQ(count(database, "archivedTab"), 3);
    EXPECT_EQ(count(database, "archivedSplit"), 1);
}

TEST_F(ProfileDatabaseTest, AFailedSaveWritesNothingOfTheItem) {
    auto database = ProfileDatabase::inMemory();
    database.queue().write([](Connection& db) {
        // A temporary trigger belongs to the connection that made it and leaves the stored schema
        // alone. RAISE(ABORT) undoes the failing statement but keeps an open transaction and its
        // earlier statements, so taking back the split row and the first member is up to save.
        db.execute(
            "CREATE TEMP TRIGGER refuse BEFORE INSERT ON archivedTab WHEN new.url = 'https://refused.example/' "
            "BEGIN SELECT RAISE(ABORT, 'refused'); END");
    });
    auto split = makeSplit({makeTab("https://a.example/"), makeTab("https://refused.example/")});
    EXPECT_THROW(database.save(archivedSplit(split, at(1))), DatabaseError);

    Split unwritable = makeSplit({makeTab("https://a.example/"), makeTab("https://b.example/")});
    // JSON has no way to write infinity, so this split cannot be turned into its stored text. The
    // failure arises outside SQLite, which is why the base Error is expected below instead of
    // DatabaseError.
    unwritable.layout = SplitLayout::division(
        SplitAxis::vertical, {SplitLayout::tab(unwritable.tabs[0].id), SplitLayout::tab(unwritable.tabs[1].id)},
        {1.0, std::numeric_limits<double>::infinity()});
    EXPECT_THROW(database.save(archivedSplit(unwritable, at(1))), Error);

    EXPECT_EQ(count(database, "archivedTab"), 0);
    EXPECT_EQ(count(database, "archivedSplit"), 0);
}

TEST_F(ProfileDatabaseTest, SavingEachTakesBackOnlyTheItemsThatFail) {
    auto database = ProfileDatabase::inMemory();
    database.queue().write([](Connection& db) {
        db.execute(
            "CREATE TEMP TRIGGER refuse BEFORE INSERT ON archivedTab WHEN new.url = 'https://refused.example/' "
            "BEGIN SELECT RAISE(ABORT, 'refused'); END");
    });
    auto first = archivedTab(makeTab("https://first.example/"), at(1));
    // Its split row and first member are written before the second member fails.
    auto broken = archivedSplit(makeSplit({makeTab("https://a.example/"), makeTab("https://refused.example/")}), at(2));
    auto refused = archivedTab(makeTab("https://refused.example/"), at(3));
    auto last = archivedSplit(makeSplit({makeTab("https://b.example/"), makeTab("https://c.example/")}), at(4));

    // Failing items sit between good ones, so the test notices both a save that stops at the first
    // failure and a rollback that also takes back the first item.
    auto failures = database.saveEach({first, broken, refused, last});
    // One entry per item in the order given: null for a saved item, otherwise the exception that
    // stopped it. Fatal on a mismatch because the entries are indexed next.
    ASSERT_EQ(failures.size(), 4u);
    EXPECT_FALSE(failures[0]);
    EXPECT_TRUE(failures[1]);
    EXPECT_TRUE(failures[2]);
    EXPECT_FALSE(failures[3]);
    EXPECT_THROW(std::rethrow_exception(failures[1]), DatabaseError);
    EXPECT_EQ(database.loadArchive(), (std::vector<ArchivedItem>{last, first}));
    EXPECT_EQ(count(database, "archivedTab"), 3);
    EXPECT_EQ(count(database, "archivedSplit"), 1);
    // A transaction left open after a partly failed batch would hold back later writes on this
    // connection, so it has to be closed even when items failed.
    EXPECT_FALSE(database.queue().withConnection([](Connection& db) { return db.isInTransaction(); }));

    EXPECT_TRUE(database.saveEach({}).empty());
}

TEST_F(ProfileDatabaseTest, DeletingArchivedItemsTakesSplitMembersAlong) {
    auto database = ProfileDatabase::inMemory();
    auto split = archivedSplit(makeSplit({makeTab("https://a.example/"), makeTab("https://b.example/")}), at(1));
    auto deleted = archivedTab(makeTab("https://gone.example/"), at(2));
    auto kept = archivedTab(makeTab("https://kept.example/"), at(3));
    for (const auto& item : {split, deleted, kept}) database.save(item);

    // An empty list must delete nothing: the two members and the two lone tabs make 4.
    database.deleteArchivedItems({});
    EXPECT_EQ(count(database, "archivedTab"), 4);

    // Split and tab IDs may be mixed in one call, and an ID that matches no row is passed over.
    // The members go with their split through the ON DELETE CASCADE of splitID.
    database.deleteArchivedItems({split.id(), deleted.id(), UUID::random()});
    EXPECT_EQ(idsOf(database.loadArchive()), std::vector<UUID>{kept.id()});
    EXPECT_EQ(count(database, "archivedTab"), 1);
    EXPECT_EQ(count(database, "archivedSplit"), 0);
}

TEST_F(ProfileDatabaseTest, PageZoomsAreReplacedAndDeletedBySite) {
    auto database = ProfileDatabase::inMemory();
    database.savePageZoom(1.5, "a.example");
    database.savePageZoom(2.0, "a.example");
    database.savePageZoom(0.5, "b.example");
    // No value means back to the default, so the row is deleted and the site is missing from the
    // loaded map. Doing this for a site without a row is no error.
    database.savePageZoom(std::nullopt, "b.example");
    EXPECT_NO_THROW(database.savePageZoom(std::nullopt, "never.example"));

    EXPECT_EQ(database.loadPageZooms(), (std::map<std::string, double>{{"a.example", 2.0}}));
}

TEST_F(ProfileDatabaseTest, SitePermissionsSkipRowsOfUnknownTexts) {
    using enum SitePermission;
    auto database = ProfileDatabase::inMemory();
    database.saveSitePermissions(PermissionDecision::allow, {camera, microphone}, "a.example");
    // The microphone was allowed a line earlier. Site and permission form the primary key, so the
    // later decision replaces the earlier one, while the camera, not named here, keeps its own.
    database.saveSitePermissions(PermissionDecision::block, {location, microphone}, "a.example");
    database.saveSitePermissions(PermissionDecision::allow, {notifications}, "b.example");
    // Three rows the code would not write: a permission in the wrong case, an unknown decision and
    // an unknown permission. They do not clash with the existing keys, since SQLite compares text
    // by bytes and 'Camera' differs from 'camera'.
    database.queue().write([](Connection& db) {
        db.execute(
            "INSERT INTO sitePermission VALUES ('a.example', 'Camera', 'allow'), "
            "('a.example', 'notifications', 'maybe'), ('c.example', 'midi', 'allow')");
    });

    using Decisions = std::map<std::string, std::map<SitePermission, PermissionDecision>>;
    // The skipped rows leave no trace, so c.example, whose single row is unknown, does not even
    // appear with an empty map.
    EXPECT_EQ(database.loadSitePermissions(), (Decisions{{"a.example",
                                                          {{camera, PermissionDecision::allow},
                                                           {microphone, PermissionDecision::block},
                                                           {location, PermissionDecision::block}}},
                                                         {"b.example", {{notifications, PermissionDecision::allow}}}}));

    // Resetting every permission of a site, rows present or not.
    std::set<SitePermission> all(allSitePermissions.begin(), allSitePermissions.end());
    // Deletion goes by permission name and ignores the decision, so the notifications row with
    // 'maybe' goes too. Of the 7 rows 4 are removed, and 'Camera', 'midi' and b's row remain.
    database.saveSitePermissions(std::nullopt, all, "a.example");
    EXPECT_EQ(database.loadSitePermissions(), (Decisions{{"b.example", {{notifications, PermissionDecision::allow}}}}));
    EXPECT_EQ(count(database, "sitePermission"), 3);  // b's row and the unknown ones of other permissions
}

}  // namespace
