/*
 * Runs the storage layer's database handle, connection, statements and migrator against real
 * SQLite databases, held in memory or in a temporary folder made for each test. Tests pass
 * callbacks to write, read or withConnection; each callback gets a Connection and its result is
 * handed back to the caller. The asynchronous tests start reads from the main thread and then turn
 * the default GLib main context themselves, because completions are delivered there. Shared flags
 * and promises fix the order in which the worker and the main thread proceed, so the order of
 * release and reset calls in those tests matters.
 */
#include <glib.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <limits>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "storage/Database.h"
#include "storage/DatabaseError.h"
#include "storage/Migrator.h"

using namespace korvalin;

namespace {

class DatabaseTest : public ::testing::Test {
protected:
    void SetUp() override {
        GError* error = nullptr;
        // GLib replaces the X's with a unique suffix, creates the folder and returns a string the
        // caller must free. On failure it returns null and fills the error; the fatal assertion
        // then keeps the test body from running without a folder.
        char* made = g_dir_make_tmp("korvalin-database-XXXXXX", &error);
        ASSERT_NE(made, nullptr) << (error ? error->message : "");
        folder = made;
        g_free(made);
    }
    void TearDown() override {
        // Nothing queued for the main context may outlive the test.
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
        std::filesystem::remove_all(folder);
    }

    std::string file(const std::string& name) const { return (folder / name).string(); }

    // The table name is spliced into the text because an SQL parameter can stand for a value but
    // not for an identifier. count(*) yields one row even for an empty table, so the optional
    // holds a value when it is dereferenced.
    static std::int64_t count(const Database& database, const std::string& table) {
        return database.read(
            [&](Connection& db) { return *db.queryValue<std::int64_t>("SELECT count(*) FROM " + table); });
    }

    // Iterates the main context until `done` holds (or a generous time passed).
    static void runMainContextUntil(const std::function<bool()>& done) {
        // Passing FALSE below keeps each iteration from blocking, so the deadline is looked at
        // again even when no event arrives. Running out of time is not reported here: callers must
        // check their condition once more afterwards.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!done() && std::chrono::steady_clock::now() < deadline) g_main_context_iteration(nullptr, FALSE);
    }

    std::filesystem::path folder;
};

// Stores one value of each supported kind, then reads the rows back twice: first as raw values
// together with SQLite's own name for the storage class, then through typed reads that convert or
// refuse.
TEST_F(DatabaseTest, BoundValuesReadBackInTheirStoredForms) {
    auto database = Database::inMemory();
    auto id = UUID::random();
    auto url = *URL::parse("https://example.com/a?b=c");
    // The length has to be given, or construction would stop at the NUL. It counts bytes: a, NUL,
    // b and the space take one each and é takes two in UTF-8, which makes 6.
    const std::string textWithNul("a\0b é", 6);

    database.write([&](Connection& db) {
        // The columns have no declared type and so no affinity. SQLite keeps each value in the
        // class it was bound with, where a declared type could convert it and blur what typeof
        // reports.
        db.execute("CREATE TABLE t (n, v)");
        // One compiled statement serves all the rows, so every execute has to leave it ready for
        // the next set of arguments.
        auto insert = db.prepare("INSERT INTO t (n, v) VALUES (?, ?)");
        insert.execute(Values{"int max", std::numeric_limits<std::int64_t>::max()});
        insert.execute(Values{"int min", std::numeric_limits<std::int64_t>::min()});
        insert.execute(Values{"real", 0.1});
        insert.execute(Values{"text", textWithNul});
        insert.execute(Values{"empty text", ""});
        insert.execute(Values{"empty blob", Blob{}});
        insert.execute(Values{"uuid", id});
        insert.execute(Values{"url", url});
        insert.execute(Values{"true", true});
        insert.execute(Values{"false", false});
        insert.execute(Values{"absent", std::optional<UUID>()});
        insert.execute(Values{"present", std::optional<URL>(url)});
        // A UUID has 16 bytes. This blob is one byte short, so it is stored like any other blob
        // but cannot be read as a UUID further down.
        insert.execute(Values{"short blob", Blob(15, 7)});
    });

    struct Stored {
        std::string type;
        Value value;
    };
    std::map<std::string, Stored> rows;
    database.read([&](Connection& db) {
        db.query("SELECT n, typeof(v) AS type, v FROM t", {}, [&](const Row& row) {
            // The column was selected as n and is asked for as N: names are matched without regard
            // to case. Reading index 2 as a Value takes v as it is stored, with no conversion to
            // one of our types.
            rows[row.get<std::string>("N")] = {row.get<std::string>("type"), row.get<Value>(2)};
        });
    });
    const std::map<std::string, Stored> expected = {
        {"int max", {"integer", std::numeric_limits<std::int64_t>::max()}},
        {"int min", {"integer", std::numeric_limits<std::int64_t>::min()}},
        {"real", {"real", 0.1}},
        {"text", {"text", textWithNul}},
        {"empty text", {"text", ""}},
        {"empty blob", {"blob", Blob{}}},
        {"uuid", {"blob", Blob(id.bytes.begin(), id.bytes.end())}},
        {"url", {"text", "https://example.com/a?b=c"}},
        {"true", {"integer", 1}},
        {"false", {"integer", 0}},
        {"absent", {"null", Value()}},
        {"present", {"text", "https://example.com/a?b=c"}},
        {"short blob", {"blob", Blob(15, 7)}},
    };
    // This has to stop the test on a mismatch, since rows[name] below would quietly insert an
    // empty entry for a missing name. With equal sizes, a wrong name still shows up as an empty
    // type.
    ASSERT_EQ(rows.size(), expected.size());
    for (const auto& [name, stored] : expected) {
        EXPECT_EQ(rows[name].type, stored.type) << name;
        EXPECT_TRUE(rows[name].value == stored.value) << name;
    }

    // Typed reads: our own types come back, and malformed or NULL values are absent
    // when optional and a decoding error otherwise.
    database.read([&](Connection& db) {
        auto value = [&](const std::string& name) { return db.prepare("SELECT v FROM t WHERE n = '" + name + "'"); };
        // A prepared statement has no row until step returns true, so every read follows an
        // asserted step. Assigning the next statement replaces the one before it, and with it the
        // row that was being read.
        auto statement = value("uuid");
        ASSERT_TRUE(statement.step());
        EXPECT_EQ(statement.row().get<UUID>(0), id);
        statement = value("url");
        ASSERT_TRUE(statement.step());
        EXPECT_EQ(statement.row().get<URL>(0), url);
        // The row still holds the URL's text here. Text is no UUID, so the optional read gives
        // nothing instead of throwing.
        EXPECT_EQ(statement.row().get<std::optional<UUID>>(0), std::nullopt);
        statement = value("true");
        ASSERT_TRUE(statement.step());
        EXPECT_TRUE(statement.row().get<bool>(0));
        statement = value("text");
        ASSERT_TRUE(statement.step());
        EXPECT_EQ(statement.row().get<std::string>(0), textWithNul);
        statement = value("short blob");
        ASSERT_TRUE(statement.step());
        EXPECT_EQ(statement.row().get<std::optional<UUID>>(0), std::nullopt);
        EXPECT_THROW(statement.row().get<UUID>(0), DecodingError);
        statement = value("absent");
        ASSERT_TRUE(statement.step());
        EXPECT_EQ(statement.row().get<std::optional<std::string>>(0), std::nullopt);
        EXPECT_EQ(statement.row().get<std::optional<std::int64_t>>(0), std::nullopt);
        EXPECT_THROW(statement.row().get<std::string>(0), DecodingError);
        EXPECT_THROW(statement.row().get<double>(0), DecodingError);
        // Asking for a column the result does not have is a mistake in the call, not in the stored
        // data, and is reported as a DatabaseError.
        EXPECT_THROW(statement.row().get<int>("missing"), DatabaseError);
    });
}

TEST_F(DatabaseTest, StatementsTakeExactlyTheirArguments) {
    auto database = Database::inMemory();
    database.write([](Connection& db) {
        // Several statements share the arguments in order.
        db.execute(
            "CREATE TABLE t (k TEXT PRIMARY KEY, v INTEGER); INSERT INTO t VALUES (?, ?); "
            "INSERT INTO t VALUES (?, ?) -- done",
            "a", 1, "b", 2);
        // The count of changed rows drives "update, else insert".
        EXPECT_EQ(db.execute("UPDATE t SET v = v + 1"), 2);
        EXPECT_EQ(db.execute("UPDATE t SET v = 0 WHERE k = ?", "c"), 0);
        EXPECT_EQ(db.execute("CREATE TABLE u (x)"), 0);

        // Too few arguments are refused as well as too many. SQLite itself would take an unbound
        // parameter as NULL, so without the check this insert would store a row with an empty v.
        EXPECT_THROW(db.execute("INSERT INTO t VALUES (?, ?)", "c"), DatabaseError);
        EXPECT_THROW(db.execute("UPDATE t SET v = 0", 1), DatabaseError);
        // query delivers the rows of a single statement, so a second one in the text is an error.
        // The next line covers the other end: a text of nothing but a comment compiles to no
        // statement at all.
        EXPECT_THROW(db.query("SELECT 1; SELECT 2", {}, [](const Row&) {}), DatabaseError);
        EXPECT_THROW(db.prepare("  -- nothing"), DatabaseError);
        // The rows began as 1 and 2 and the first update made them 2 and 3, hence 5. Had the
        // refused update with the surplus argument run before failing, the sum would be 0.
        EXPECT_EQ(*db.queryValue<std::int64_t>("SELECT sum(v) FROM t"), 5);
    });
    // The error is caught by hand because EXPECT_THROW would check only its type. What matters
    // here is that SQLite's message, its result code and the failing SQL text all reach the
    // caller.
    try {
        database.read([](Connection& db) { db.execute("SELECT * FROM missing"); });
        FAIL() << "reading a missing table succeeded";
    } catch (const DatabaseError& error) {
        EXPECT_STREQ(error.what(), "no such table: missing");
        EXPECT_EQ(error.resultCode(), SQLITE_ERROR);
        EXPECT_EQ(error.sql(), "SELECT * FROM missing");
    }
}

TEST_F(DatabaseTest, ATextRunAgainReusesItsStatementEvenFromInsideItsOwnRows) {
    auto database = Database::inMemory();
    database.write([](Connection& db) {
        // Walks the connection's list of statements that are compiled and not yet finalized. The
        // number grows only when a text is compiled and its statement stays alive, which makes
        // reuse visible from outside.
        auto statementCount = [&] {
            int count = 0;
            for (sqlite3_stmt* s = sqlite3_next_stmt(db.handle(), nullptr); s; s = sqlite3_next_stmt(db.handle(), s))
                ++count;
            return count;
        };
        db.execute("CREATE TABLE t (k INTEGER PRIMARY KEY, v TEXT)");
        // Taken after the CREATE, so whatever is already kept by then belongs to the baseline. The
        // three inserts below share one text and may add just one statement.
        const int before = statementCount();
        for (int k = 1; k <= 3; ++k) db.execute("INSERT INTO t VALUES (?, ?)", k, "v" + std::to_string(k));
        EXPECT_EQ(statementCount(), before + 1);

        // The same text from inside its own row callback runs on a statement of its own.
        const std::string select = "SELECT k, v FROM t WHERE k >= ? ORDER BY k";
        std::vector<std::string> seen;
        // The outer query visits keys 2 and 3, and for each of them the inner one visits key 3:
        // v2, inner v3, v3, inner v3. If both ran on one statement, the inner run would rebind and
        // restart it, and the outer loop would lose its place.
        db.query(select, {2}, [&](const Row& row) {
            seen.push_back(row.get<std::string>(1));
            db.query(select, {3}, [&](const Row& inner) { seen.push_back("inner " + inner.get<std::string>(1)); });
        });
        EXPECT_EQ(seen, (std::vector<std::string>{"v2", "inner v3", "v3", "inner v3"}));

        // A kept statement follows the schema, and one that ended in an error runs again.
        db.execute("ALTER TABLE t ADD COLUMN w INTEGER DEFAULT 9");
        EXPECT_EQ(db.queryValue<std::int64_t>("SELECT count(*) FROM t WHERE w = 9"), 3);
        EXPECT_THROW(db.execute("INSERT INTO t VALUES (?, ?)", 1, "taken"), DatabaseError);
        EXPECT_THROW(db.query(select, {1}, [](const Row&) { throw std::runtime_error("stop"); }), std::runtime_error);
        // The callback's exception left this text's statement in the middle of its rows with 1
        // bound. Running it with 3 must start from a clean state, and the first column of the
        // first row is then the key 3.
        EXPECT_EQ(db.queryValue<std::int64_t>(select, {3}), 3);
    });
}

// Checks that a write is one transaction: it returns the callback's result once committed, and any
// failure inside it takes back everything the callback did.
TEST_F(DatabaseTest, WriteCommitsWholeOrNothing) {
    auto database = Database::inMemory();
    auto copy = database;  // copies share one connection
    database.write([](Connection& db) {
        db.execute("CREATE TABLE parent (id INTEGER PRIMARY KEY)");
        db.execute("CREATE TABLE child (parentID INTEGER NOT NULL REFERENCES parent(id))");
        db.execute("INSERT INTO parent VALUES (1)");
    });
    // Written through the copy, yet the parent row added through the original satisfies the
    // reference, since both work on the same in-memory data. The 1 is the callback's own result,
    // the number of inserted rows.
    EXPECT_EQ(copy.write([](Connection& db) { return db.execute("INSERT INTO child VALUES (1)"); }), 1);

    // Any exception undoes every statement of the write and comes out unchanged.
    EXPECT_THROW(database.write([](Connection& db) {
        db.execute("INSERT INTO parent VALUES (2)");
        throw std::runtime_error("stop");
    }),
                 std::runtime_error);
    // Foreign keys are enforced: the failing statement takes the earlier one with it.
    try {
        database.write([](Connection& db) {
            db.execute("INSERT INTO parent VALUES (3)");
            db.execute("INSERT INTO child VALUES (99)");
        });
        FAIL() << "a dangling reference was written";
    } catch (const DatabaseError& error) {
        // This is one of SQLite's extended codes. The plain SQLITE_CONSTRAINT would not tell a
        // dangling reference from, say, a duplicate key.
        EXPECT_EQ(error.resultCode(), SQLITE_CONSTRAINT_FOREIGNKEY);
    }
    // Parents 2 and 3 were inserted successfully before their writes failed, so a count of 1 shows
    // that both were rolled back. The child is the one written through the copy.
    EXPECT_EQ(count(copy, "parent"), 1);
    EXPECT_EQ(count(copy, "child"), 1);
    // A transaction left open by a failed write would make the next BEGIN on this connection fail.
    EXPECT_FALSE(database.withConnection([](Connection& db) { return db.isInTransaction(); }));

    // Using the database from inside its own access fails instead of deadlocking.
    EXPECT_THROW(database.write([&](Connection&) { copy.read([](Connection&) {}); }), DatabaseError);
    // The refused nested access must also leave the database usable, not marked as busy for good.
    EXPECT_EQ(count(database, "parent"), 1);
}

TEST_F(DatabaseTest, OpeningFailsForWhatIsNoDatabase) {
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before anything tries to open it.
    std::ofstream(file("text.sqlite")) << "This is not a database, only a text that is long enough to look like one.";
    struct Case {
        std::string path;
        std::string message;
    };
    // sqlite3_open does not read the file's content by itself, so the first case fails at opening
    // only because open goes on to touch the database.
    for (const auto& [path, message] : std::vector<Case>{
             {file("text.sqlite"), "file is not a database"},
             {file("missing/folder/app.sqlite"), "unable to open database file"},
             {"", "unable to open database file"},
         }) {
        try {
            Database::open(path);
            ADD_FAILURE() << path << " opened";
        } catch (const DatabaseError& error) {
            EXPECT_EQ(error.what(), message) << path;
        }
    }
    // Opening may create a database file but must not create the folders leading to it.
    EXPECT_FALSE(std::filesystem::exists(folder / "missing"));
}

// SQLite would open a write-protected file read-only without a word, and a
// write-protected folder lets it read but never write its journal.
TEST_F(DatabaseTest, FilesThatCannotBeWrittenFailAtOpeningOrAtTheWriteCheck) {
    if (geteuid() == 0) GTEST_SKIP() << "permissions do not bind the super-user";
    // The handle is a temporary and is gone at the end of the statement, so the file exists with a
    // table in it before its permissions change.
    Database::open(file("protected.sqlite")).write([](Connection& db) { db.execute("CREATE TABLE t (x)"); });
    std::filesystem::permissions(file("protected.sqlite"), std::filesystem::perms::owner_read);
    EXPECT_THROW(Database::open(file("protected.sqlite")), DatabaseError);

    std::filesystem::create_directories(folder / "locked");
    Database::open(file("locked/app.sqlite")).write([](Connection& db) { db.execute("CREATE TABLE t (x)"); });
    std::filesystem::permissions(folder / "locked",
                                 std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    // Opening succeeds, since the file itself is still writable and the execute permission lets
    // paths through the folder be resolved. The write check fails because SQLite would have to
    // create its journal in that folder.
    Database locked = Database::open(file("locked/app.sqlite"));
    EXPECT_THROW(locked.checkWritable(), DatabaseError);
    // Besides showing that the same handle recovers, this lets TearDown remove the folder:
    // deleting its entries needs write permission on it.
    std::filesystem::permissions(folder / "locked", std::filesystem::perms::owner_all);
    EXPECT_NO_THROW(locked.checkWritable());
}

// The check must not cost a commit at every start, and must still fail where
// SQLite cannot write its journal (here a folder stands where it would go).
TEST_F(DatabaseTest, TheWriteCheckCommitsNothingAndFailsWhereTheJournalCannotBeWritten) {
    Database database = Database::open(file("app.sqlite"));
    database.write([](Connection& db) {
        db.execute("CREATE TABLE t (x)");
        db.execute("PRAGMA user_version = 7");
    });
    Database other = Database::open(file("app.sqlite"));
    auto dataVersion = [&] {
        return other.withConnection([](Connection& db) { return db.queryValue<std::int64_t>("PRAGMA data_version"); });
    };
    auto before = dataVersion();

    EXPECT_NO_THROW(database.checkWritable());
    EXPECT_EQ(dataVersion(), before);
    EXPECT_FALSE(std::filesystem::exists(file("app.sqlite-journal")));
    EXPECT_EQ(database.read([](Connection& db) { return db.queryValue<std::int64_t>("PRAGMA user_version"); }), 7);

    // SQLite names its journal after the database file with -journal appended. A directory of that
    // name cannot be opened as a file, so the journal cannot be written even though the folder's
    // permissions allow it.
    std::filesystem::create_directory(file("app.sqlite-journal"));
    EXPECT_THROW(database.checkWritable(), DatabaseError);
    // The failed check has to close whatever transaction it began, or the check after the
    // directory is removed could not start another.
    EXPECT_FALSE(database.withConnection([](Connection& db) { return db.isInTransaction(); }));
    std::filesystem::remove(file("app.sqlite-journal"));
    EXPECT_NO_THROW(database.checkWritable());
}

TEST_F(DatabaseTest, FullTextSearchAndDateFunctionsAreAvailable) {
    auto database = Database::inMemory();
    database.write([](Connection& db) {
        db.execute("CREATE TABLE page (id INTEGER PRIMARY KEY, title TEXT)");
        // With content='page' the index keeps no copy of the titles and looks them up in page by
        // id. The doubled quotes are SQL escapes; FTS5 receives the tokenizer and its arguments as
        // separately quoted words.
        db.execute(
            "CREATE VIRTUAL TABLE pageText USING fts5(title, "
            "tokenize='''unicode61'' ''remove_diacritics'' ''2''', content='page', content_rowid='id')");
        db.execute("INSERT INTO page VALUES (1, 'Café Crème'), (2, 'Tea')");
        // Rows inserted into page do not reach an external-content index by themselves. The
        // rebuild command reads the whole table and fills the index from it.
        db.execute("INSERT INTO pageText(pageText) VALUES('rebuild')");
    });
    auto found = database.read([](Connection& db) {
        // Both words are required and each is a prefix. The tokenizer folds case and drops
        // diacritics on either side, so cafe* finds Café and CREM* finds Crème, both in row 1.
        return db.queryValue<std::int64_t>("SELECT rowid FROM pageText WHERE pageText MATCH ?", {"cafe* CREM*"});
    });
    EXPECT_EQ(found, 1);
    auto now = database.read([](Connection& db) { return db.queryValue<double>("SELECT julianday('now')"); });
    ASSERT_TRUE(now.has_value());
    EXPECT_GT(*now, 2460000.0);  // after 2023
}

// Builds a migrator whose migrations each note their name in ran and create a table of that name.
// ran is captured by reference and must outlive the migrator; the name is copied because the loop
// variable does not last until the migration runs.
Migrator makeMigrator(std::vector<std::string>& ran, std::vector<std::string> names) {
    Migrator migrator;
    for (const auto& name : names) {
        migrator.registerMigration(name, [&ran, name](Connection& db) {
            ran.push_back(name);
            // Fails when run twice on one database.
            db.execute("CREATE TABLE \"" + name + "\" (id INTEGER PRIMARY KEY)");
        });
    }
    return migrator;
}

TEST_F(DatabaseTest, MigrationsRunOnceEachInOrderAcrossReopening) {
    std::vector<std::string> ran;
    {
        auto database = Database::open(file("app.sqlite"));
        makeMigrator(ran, {"v1", "v2"}).migrate(database);
        // This row is counted at the end: if v1 were run again or its table rebuilt after
        // reopening, the 7 would not survive.
        database.write([](Connection& db) { db.execute("INSERT INTO v1 VALUES (7)"); });
    }
    EXPECT_EQ(ran, (std::vector<std::string>{"v1", "v2"}));

    ran.clear();
    auto database = Database::open(file("app.sqlite"));
    // A recorded name the list no longer has is ignored.
    database.write([](Connection& db) { db.execute("INSERT INTO migrationRecord VALUES ('v0 retired')"); });
    auto migrator = makeMigrator(ran, {"v1", "v2", "v3", "v4"});
    migrator.migrate(database);
    // The second call finds every name recorded and must do nothing, so ran holds v3 and v4 once
    // each.
    migrator.migrate(database);
    EXPECT_EQ(ran, (std::vector<std::string>{"v3", "v4"}));
    // The names come in the order they were recorded, not sorted: v0 retired was inserted after v1
    // and v2 had run and before v3 and v4.
    EXPECT_EQ(Migrator::appliedIdentifiers(database), (std::vector<std::string>{"v1", "v2", "v0 retired", "v3", "v4"}));
    EXPECT_EQ(count(database, "v1"), 1);
    // sqlite_schema keeps the text of the CREATE statement, so this pins the table's definition to
    // the letter. Files that already exist carry this form.
    EXPECT_EQ(database.read([](Connection& db) {
        return db.queryValue<std::string>("SELECT sql FROM sqlite_schema WHERE name = 'migrationRecord'");
    }),
              "CREATE TABLE migrationRecord (identifier TEXT NOT NULL PRIMARY KEY)");
    // The name is the key under which a run is recorded, so two migrations under one name could
    // not be told apart.
    EXPECT_THROW(migrator.registerMigration("v2", [](Connection&) {}), std::logic_error);
}

TEST_F(DatabaseTest, MigrationsCheckForeignKeysBeforeCommitting) {
    auto database = Database::inMemory();
    Migrator migrator;
    migrator.registerMigration("v1", [](Connection& db) {
        db.execute("CREATE TABLE parent (id INTEGER PRIMARY KEY)");
        db.execute("CREATE TABLE child (parentID INTEGER NOT NULL REFERENCES parent(id))");
        // Enforcement is suspended inside a migration: order within it is free.
        db.execute("INSERT INTO child VALUES (1)");
        db.execute("INSERT INTO parent VALUES (1)");
    });
    migrator.registerMigration("v2", [](Connection& db) {
        db.execute("CREATE TABLE other (id INTEGER PRIMARY KEY)");
        db.execute("INSERT INTO child VALUES (2)");  // still dangling at the end
    });
    // Migrations run in order and the first failure ends the run, because a later one may build on
    // what the failed one should have left.
    bool ranAfterFailure = false;
    migrator.registerMigration("v3", [&](Connection&) { ranAfterFailure = true; });

    try {
        migrator.migrate(database);
        FAIL() << "a dangling reference was migrated";
    } catch (const DatabaseError& error) {
        EXPECT_EQ(error.resultCode(), SQLITE_CONSTRAINT_FOREIGNKEY);
        EXPECT_STREQ(error.what(), "FOREIGN KEY constraint failed");
    }
    EXPECT_FALSE(ranAfterFailure);
    // Each migration commits by itself: v1 stays applied and recorded although v2 failed, and v2
    // leaves no record, so it would be tried again.
    EXPECT_EQ(Migrator::appliedIdentifiers(database), std::vector<std::string>{"v1"});
    EXPECT_EQ(count(database, "child"), 1);
    // Creating a table is transactional in SQLite, so the rollback of v2 removes the table other
    // along with the dangling child row.
    EXPECT_EQ(database.read([](Connection& db) {
        return db.queryValue<std::int64_t>("SELECT count(*) FROM sqlite_schema WHERE name = 'other'");
    }),
              0);
    // Enforcement is back on afterwards.
    EXPECT_EQ(database.withConnection([](Connection& db) { return db.queryValue<bool>("PRAGMA foreign_keys"); }), true);
    EXPECT_THROW(database.write([](Connection& db) { db.execute("INSERT INTO child VALUES (3)"); }), DatabaseError);
}

TEST_F(DatabaseTest, AsynchronousReadsDeliverOnTheMainContextInOrder) {
    auto database = Database::inMemory();
    database.write([](Connection& db) { db.execute("CREATE TABLE t (v); INSERT INTO t VALUES (41)"); });
    const auto mainThread = std::this_thread::get_id();
    std::thread::id workThread;
    std::vector<std::string> delivered;

    database.readAsync(
        [&](Connection& db) {
            workThread = std::this_thread::get_id();
            // 41 is stored, so 42 can only come from this expression evaluated in the work
            // callback.
            return *db.queryValue<std::int64_t>("SELECT v + 1 FROM t");
        },
        [&](ReadResult<std::int64_t> result) {
            EXPECT_EQ(std::this_thread::get_id(), mainThread);
            delivered.push_back(std::to_string(result.get()));
        });
    // An exception thrown by the work cannot cross threads by itself. It travels in the
    // ReadResult, and get throws it again on the thread that receives the completion.
    database.readAsync([](Connection& db) { return db.queryValue<std::int64_t>("SELECT v FROM missing"); },
                       [&](ReadResult<std::optional<std::int64_t>> result) {
                           EXPECT_FALSE(result.succeeded());
                           try {
                               result.get();
                           } catch (const DatabaseError& error) {
                               delivered.push_back(error.what());
                           }
                       });

    // The results wait for the main context, however long it is not iterated.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // g_main_context_pending looks for ready events without dispatching them. The loop thus waits
    // until a result is queued while leaving it undelivered, which is what makes the check for an
    // empty list meaningful.
    while (!g_main_context_pending(nullptr) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(delivered.empty());
    runMainContextUntil([&] { return delivered.size() == 2; });
    EXPECT_EQ(delivered, (std::vector<std::string>{"42", "no such table: missing"}));
    EXPECT_NE(workThread, mainThread);
}

TEST_F(DatabaseTest, AsynchronousReadsForAGoneOwnerAreDropped) {
    auto database = Database::inMemory();
    auto owner = std::make_shared<int>(0);
    std::promise<void> ownerReleased;
    std::atomic<bool> secondWorkRan = false;
    bool firstDelivered = false;
    bool lastDelivered = false;

    database.readAsync(
        [released = ownerReleased.get_future().share()](Connection&) {
            released.wait();
            return 1;
        },
        [&](ReadResult<int>) { firstDelivered = true; }, owner);
    database.readAsync(
        [&](Connection&) {
            secondWorkRan = true;
            return 2;
        },
        [&](ReadResult<int>) { firstDelivered = true; }, owner);
    database.readAsync([](Connection&) { return 3; }, [&](ReadResult<int>) { lastDelivered = true; });
    // The owner must go before the worker is released. The other way round, the second read could
    // start while its owner still existed and would then rightly run.
    owner.reset();
    ownerReleased.set_value();

    // Results come in order, so when the last one is here the others were handled.
    runMainContextUntil([&] { return lastDelivered; });
    EXPECT_TRUE(lastDelivered);
    EXPECT_FALSE(firstDelivered);
    EXPECT_FALSE(secondWorkRan);
}

TEST_F(DatabaseTest, ReadsStillQueuedWhenTheDatabaseGoesAreDropped) {
    std::promise<void> mainReleased;
    auto queuedCompletion = std::make_shared<int>(0);
    // The pointer is moved into the queued read's completion below, so the completion becomes its
    // only owner. The weak pointer expires once that completion is destroyed, which shows that the
    // dropped read was cleaned up and not leaked.
    std::weak_ptr<int> queuedCompletionAlive = queuedCompletion;
    std::atomic<bool> queuedWorkRan = false;
    bool runningDelivered = false;
    {
        auto database = Database::inMemory();
        // The running read holds the last copy, so the database goes on the worker thread.
        database.readAsync(
            [database, released = mainReleased.get_future().share()](Connection&) {
                released.wait();
                return 1;
            },
            [&](ReadResult<int> result) { runningDelivered = result.get() == 1; });
        database.readAsync(
            [&](Connection&) {
                queuedWorkRan = true;
                return 2;
            },
            [queuedCompletion = std::move(queuedCompletion)](ReadResult<int>) { ADD_FAILURE() << "delivered"; });
    }
    // Released only after the block has ended, when the handle declared there is gone. Earlier,
    // the second read could have run while the database was still held by the test.
    mainReleased.set_value();

    runMainContextUntil([&] { return runningDelivered; });
    EXPECT_TRUE(runningDelivered);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The dropped read delivers nothing that could be waited for, and its completion may be
    // destroyed on another thread, so the test polls the weak pointer.
    while (!queuedCompletionAlive.expired() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(queuedCompletionAlive.expired());
    EXPECT_FALSE(queuedWorkRan);
}

}  // namespace
