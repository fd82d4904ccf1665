#pragma once

// Shared set-up for the store's tests: a temporary folder for the database
// files, a clock the test moves by hand, a logger that keeps what it is told,
// and helpers that seed or inspect the files through a second connection.

#include <glib.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "base/Date.h"
#include "base/Log.h"
#include "base/UUID.h"
#include "model/ArchivedItem.h"
#include "model/BrowserState.h"
#include "model/PermissionDecision.h"
#include "model/Profile.h"
#include "storage/AppDatabase.h"
#include "storage/Connection.h"
#include "storage/Database.h"
#include "storage/ProfileDatabase.h"
#include "store/Browser.h"
#include "support/ModelFixtures.h"

namespace korvalin {
// Readable failure messages for the IDs the store's tests compare.
inline void PrintTo(const UUID& id, std::ostream* os) {
    *os << id.string();
}
inline void PrintTo(BrowserField field, std::ostream* os) {
    *os << "field " << static_cast<int>(field);
}
}  // namespace korvalin

namespace korvalin::storetest {

using namespace korvalin::fixtures;

inline constexpr PermissionDecision allowed = PermissionDecision::allow;
inline constexpr PermissionDecision blocked = PermissionDecision::block;

// Tells whether some other connection committed a change to a database since
// the last question (SQLite's data version moves only for other connections).
class WriteWatch {
public:
    explicit WriteWatch(Database database) : database_(std::move(database)), last_(version()) {}

    bool wroteSinceLastAsked() {
        std::int64_t now = version();
        bool wrote = now != last_;
        last_ = now;
        return wrote;
    }

private:
    std::int64_t version() const {
        return database_.withConnection(
            [](Connection& db) { return db.queryValue<std::int64_t>("PRAGMA data_version").value_or(0); });
    }

    Database database_;
    std::int64_t last_;
};

class StoreTest : public ::testing::Test {
protected:
    struct LogEntry {
        LogLevel level;
        std::string category;
        std::string message;
    };

    StoreTest() {
        GError* error = nullptr;
        char* made = g_dir_make_tmp("korvalin-store-XXXXXX", &error);
        if (!made) {
            ADD_FAILURE() << (error ? error->message : "no temporary folder");
            g_clear_error(&error);
            return;
        }
        folder = made;
        g_free(made);
    }

    ~StoreTest() override {
        browser.reset();
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }

    // The clock every store of the test reads; tests move `now` themselves.
    Clock clock() {
        return [this] { return now; };
    }
    void advance(double seconds) { now = now.adding(seconds); }

    Logger logger() {
        return Logger([this](LogLevel level, std::string_view category, std::string_view message) {
            logged.push_back({level, std::string(category), std::string(message)});
        });
    }

    // The messages logged so far, each checked to be an error of the store's category.
    std::vector<std::string> errors() const {
        std::vector<std::string> messages;
        for (const LogEntry& entry : logged) {
            EXPECT_EQ(entry.level, LogLevel::error) << entry.message;
            EXPECT_EQ(entry.category, "Browser") << entry.message;
            messages.push_back(entry.message);
        }
        return messages;
    }

    std::filesystem::path appFile() const { return folder / "Data" / "app.sqlite"; }
    std::filesystem::path profilesFolder() const { return folder / "Data" / "Profiles"; }
    std::filesystem::path profileFile(const UUID& id) const { return profilesFolder() / (id.string() + ".sqlite"); }

    // (Re)opens the main store on the file, as a restart would.
    Browser& open() {
        browser.reset();
        browser = Browser::open(appFile(), clock(), logger());
        watchChanges();
        return *browser;
    }

    Browser& openPrivate() {
        browser.reset();
        browser = Browser::forPrivateWindow(clock(), logger());
        watchChanges();
        return *browser;
    }

    // Writes Profiles and a state straight to the application database, for
    // set-ups the store cannot make itself yet (favorites, pinned items).
    void seed(const std::vector<Profile>& profiles, const BrowserState& state) {
        AppDatabase database = AppDatabase::open(appFile());
        for (const Profile& profile : profiles) database.save(profile);
        database.save(state, std::nullopt);
    }

    void seedArchive(const UUID& profileID, const ArchivedItem& item) {
        ProfileDatabase::open(profileID, appFile()).save(item);
    }

    // Second connections to the files, for triggers and counts.
    Database appDatabase() const { return AppDatabase::open(appFile()).queue(); }
    Database profileDatabase(const UUID& profileID) const {
        return ProfileDatabase::open(profileID, appFile()).queue();
    }

    static void execute(const Database& database, const std::string& sql) {
        database.withConnection([&](Connection& db) { db.execute(sql); });
    }
    static std::int64_t count(const Database& database, const std::string& sql) {
        return database.read([&](Connection& db) { return db.queryValue<std::int64_t>(sql).value_or(-1); });
    }

    // A trigger that makes every `event` ("INSERT", "DELETE", ...) on a table fail with "refused".
    static void refuse(const Database& database, const std::string& event, const std::string& table,
                       const std::string& when = "1") {
        execute(database, "CREATE TRIGGER \"refuse " + event + " " + table + "\" BEFORE " + event + " ON \"" + table +
                              "\" WHEN " + when + " BEGIN SELECT RAISE(ABORT, 'refused'); END");
    }
    static void allow(const Database& database, const std::string& event, const std::string& table) {
        execute(database, "DROP TRIGGER \"refuse " + event + " " + table + "\"");
    }

    // The seeded files afresh, for tables whose cases each start over: the
    // fixture's SetUp seeds them again.
    Browser& reseed() {
        browser.reset();
        std::filesystem::remove_all(folder / "Data");
        logged.clear();
        SetUp();
        return open();
    }

    // A tab of the open store's state, wherever it lives; throws when there is none.
    Tab found(const UUID& id) const {
        for (const Tab& tab : browser->state().tabs())
            if (tab.id == id) return tab;
        throw std::out_of_range("no tab " + id.string());
    }

    struct NamedOperation {
        const char* name;
        std::function<void(Browser&)> operation;
    };
    // Runs each operation on the store, checking that it announced, wrote and changed nothing.
    void expectNoEffect(Browser& store, const std::vector<NamedOperation>& operations) {
        const BrowserState state = store.state();
        takeChanges();
        WriteWatch writes(AppDatabase::open(appFile()).queue());
        for (const NamedOperation& o : operations) {
            SCOPED_TRACE(o.name);
            o.operation(store);
            EXPECT_TRUE(takeChanges().empty());
            EXPECT_FALSE(writes.wroteSinceLastAsked());
            EXPECT_EQ(store.state(), state);
        }
    }

    // The fields announced since the last call, in order.
    std::vector<BrowserField> takeChanges() { return std::exchange(changes, {}); }

    static std::set<UUID> ids(std::initializer_list<UUID> list) { return std::set<UUID>(list); }

    std::filesystem::path folder;
    Date now{700'000'000};
    std::vector<LogEntry> logged;
    std::vector<BrowserField> changes;
    // Last, so the store goes before what its callbacks use.
    std::unique_ptr<Browser> browser;

private:
    void watchChanges() {
        changes.clear();
        browser->changed.connect([this](BrowserField field) { changes.push_back(field); });
    }
};

// The store's spaces by ID, for finding one again after an operation.
inline const Space& spaceWithID(const Browser& browser, const UUID& id) {
    for (const Space& space : browser.spaces())
        if (space.id == id) return space;
    throw std::out_of_range("no space " + id.string());
}

// A tab of any space or any Profile's favorites.
inline std::optional<Tab> anyTab(const BrowserState& state, const UUID& id) {
    for (const Tab& tab : state.tabs())
        if (tab.id == id) return tab;
    return std::nullopt;
}

inline std::vector<UUID> archiveIDs(const std::vector<ArchivedItem>& archive) {
    std::vector<UUID> result;
    for (const ArchivedItem& item : archive) result.push_back(item.id());
    return result;
}

}  // namespace korvalin::storetest
