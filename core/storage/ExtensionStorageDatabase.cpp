/*
 * Stores extensions' values and last-run versions in SQLite and tells callers what a write
 * changed. Both factory functions migrate the database before they build the object, so the tables
 * exist by the time a query runs. Reads go through queue_, directly or on its worker; writes run
 * inside queue_.write, where set and remove first fetch the old rows with readItems and build
 * their Changes from them. The queue is the one piece of state, which is why the methods can be
 * const.
 */
#include "storage/ExtensionStorageDatabase.h"

#include "storage/Connection.h"
#include "storage/Migrator.h"

namespace korvalin {

namespace {

// The three-column primary key allows one value per key in an extension's area. The upsert in set
// depends on it for its conflict, and lookups by uniqueID and area can use its leading columns.
constexpr std::string_view createItem =
    R"sql(CREATE TABLE "storageItem" ("uniqueID" TEXT NOT NULL, "area" TEXT NOT NULL, "key" TEXT NOT NULL, "value" TEXT NOT NULL, PRIMARY KEY ("uniqueID", "area", "key")))sql";
constexpr std::string_view createLastRun =
    R"sql(CREATE TABLE "lastRun" ("uniqueID" TEXT PRIMARY KEY NOT NULL, "version" TEXT NOT NULL))sql";

const Migrator& migrator() {
    static const Migrator instance = [] {
        Migrator migrator;
        // The name is recorded in each database that has run the migration. Renaming it would run
        // both CREATE TABLE statements again there, and they would fail on the existing tables.
        migrator.registerMigration("v1 Extension storage", [](Connection& db) {
            db.execute(createItem);
            db.execute(createLastRun);
        });
        return migrator;
    }();
    return instance;
}

ExtensionStorageDatabase::Items readItems(Connection& db, const std::string& uniqueID, const std::string& area,
                                          const std::optional<std::vector<std::string>>& keys) {
    ExtensionStorageDatabase::Items items;
    auto keep = [&](const Row& row) { items[row.get<std::string>(0)] = row.get<std::string>(1); };
    // An absent list and an empty one differ: without a list the whole area is read, while an
    // empty list runs no query and gives no items.
    if (!keys) {
        db.query(R"sql(SELECT "key", "value" FROM "storageItem" WHERE "uniqueID" = ? AND "area" = ?)sql",
                 {uniqueID, area}, keep);
        return items;
    }
    auto statement =
        db.prepare(R"sql(SELECT "key", "value" FROM "storageItem" WHERE "uniqueID" = ? AND "area" = ? AND "key" = ?)sql");
    // One prepared statement is run again for each key. A key without a row adds nothing and a
    // repeated key lands on the same map entry, so asking for "a", "a" and "x" when only "a" is
    // stored gives one item.
    for (const auto& key : *keys) {
        Values arguments{uniqueID, area, key};
        statement.query(arguments, keep);
    }
    return items;
}

}  // namespace

std::filesystem::path ExtensionStorageDatabase::file(const std::optional<UUID>& profile,
                                                     const std::filesystem::path& dataFolder) {
    return dataFolder / "ExtensionStorage" / ((profile ? profile->string() : std::string("default")) + ".sqlite");
}

ExtensionStorageDatabase ExtensionStorageDatabase::open(const std::optional<UUID>& profile,
                                                        const std::filesystem::path& dataFolder) {
    auto path = file(profile, dataFolder);
    // SQLite creates a missing database file but not the folder it lies in.
    std::filesystem::create_directories(path.parent_path());
    auto queue = Database::open(path.string());
    migrator().migrate(queue);
    return ExtensionStorageDatabase(std::move(queue));
}

ExtensionStorageDatabase ExtensionStorageDatabase::inMemory() {
    auto queue = Database::inMemory();
    migrator().migrate(queue);
    return ExtensionStorageDatabase(std::move(queue));
}

ExtensionStorageDatabase::Items ExtensionStorageDatabase::get(
    const std::string& uniqueID, const std::string& area, const std::optional<std::vector<std::string>>& keys) const {
    return queue_.read([&](Connection& db) { return readItems(db, uniqueID, area, keys); });
}

void ExtensionStorageDatabase::bytesInUse(const std::string& uniqueID, const std::string& area,
                                          const std::optional<std::vector<std::string>>& keys,
                                          std::function<void(ReadResult<std::int64_t>)> done) const {
    queue_.readAsync(
        [uniqueID, area, keys](Connection& db) {
            // A text's length counts characters; as a blob, bytes.
            constexpr std::string_view sum =
                R"sql(SELECT COALESCE(SUM(length(CAST("key" AS BLOB)) + length(CAST("value" AS BLOB))), 0) FROM "storageItem" WHERE "uniqueID" = ? AND "area" = ?)sql";
            // SUM over no rows is NULL, which COALESCE turns into 0. The key "é" with the JSON
            // text "ü" in its quotes counts 2 + 4 = 6 bytes, where lengths in characters would
            // give 1 + 3 = 4.
            if (!keys) return db.queryValue<std::int64_t>(sum, {uniqueID, area}).value_or(0);
            std::int64_t bytes = 0;
            auto statement = db.prepare(std::string(sum) + R"sql( AND "key" = ?)sql");
            // The set drops repeated keys; each pass adds to the total, so a key named twice would
            // otherwise be counted twice.
            for (const auto& key : std::set<std::string>(keys->begin(), keys->end())) {
                Values arguments{uniqueID, area, key};
                statement.query(arguments, [&](const Row& row) { bytes += row.get<std::int64_t>(0); });
            }
            return bytes;
        },
        std::move(done));
}

ExtensionStorageDatabase::Changes ExtensionStorageDatabase::set(const std::string& uniqueID, const std::string& area,
                                                                const Items& values) const {
    return queue_.write([&](Connection& db) {
        std::vector<std::string> keys;
        for (const auto& [key, value] : values) keys.push_back(key);
        // The old values must be read before the upsert overwrites them, and inside the same
        // write, so that no other write on this queue comes between them and the new ones.
        auto before = readItems(db, uniqueID, area, keys);
        auto statement = db.prepare(
            R"sql(INSERT INTO "storageItem" ("uniqueID", "area", "key", "value") VALUES (?, ?, ?, ?) ON CONFLICT DO UPDATE SET "value" = excluded."value")sql");
        Changes changes;
        for (const auto& [key, value] : values) {
            Values arguments{uniqueID, area, key, value};
            statement.execute(arguments);
            auto old = before.find(key);
            // An unchanged value is still written but not reported. With "a" stored as 1, setting
            // "a" to 1 and "b" to 2 returns just "b", with no old value and 2 as the new one.
            if (old != before.end() && old->second == value) continue;
            changes[key] = {old == before.end() ? std::nullopt : std::optional(old->second), value};
        }
        return changes;
    });
}

ExtensionStorageDatabase::Changes ExtensionStorageDatabase::remove(
    const std::string& uniqueID, const std::string& area, const std::optional<std::vector<std::string>>& keys) const {
    return queue_.write([&](Connection& db) {
        // Only rows that exist come back, so a named key that was never stored is neither deleted
        // nor reported.
        auto before = readItems(db, uniqueID, area, keys);
        auto statement =
            db.prepare(R"sql(DELETE FROM "storageItem" WHERE "uniqueID" = ? AND "area" = ? AND "key" = ?)sql");
        Changes changes;
        for (const auto& [key, value] : before) {
            Values arguments{uniqueID, area, key};
            statement.execute(arguments);
            changes[key] = {value, std::nullopt};
        }
        return changes;
    });
}

void ExtensionStorageDatabase::removeAll(const std::string& uniqueID) const {
    queue_.write([&](Connection& db) {
        // Both deletes share one write, so an extension cannot lose its values and keep its
        // version when the second one fails.
        db.execute(R"sql(DELETE FROM "storageItem" WHERE "uniqueID" = ?)sql", uniqueID);
        db.execute(R"sql(DELETE FROM "lastRun" WHERE "uniqueID" = ?)sql", uniqueID);
    });
}

std::set<std::string> ExtensionStorageDatabase::uniqueIDs() const {
    return queue_.read([&](Connection& db) {
        std::set<std::string> ids;
        // UNION includes an extension that has a last-run version but no stored values, and the
        // other way round.
        db.query(R"sql(SELECT "uniqueID" FROM "storageItem" UNION SELECT "uniqueID" FROM "lastRun")sql", {},
                 [&](const Row& row) { ids.insert(row.get<std::string>(0)); });
        return ids;
    });
}

std::optional<std::string> ExtensionStorageDatabase::lastRunVersion(const std::string& uniqueID) const {
    return queue_.read([&](Connection& db) {
        return db.queryValue<std::string>(R"sql(SELECT "version" FROM "lastRun" WHERE "uniqueID" = ?)sql",
                                          {uniqueID});
    });
}

void ExtensionStorageDatabase::setLastRunVersion(const std::string& uniqueID, const std::string& version) const {
    queue_.write([&](Connection& db) {
        // The primary key on uniqueID turns a second insert into an update, which keeps one
        // version per extension.
        db.execute(
            R"sql(INSERT INTO "lastRun" ("uniqueID", "version") VALUES (?, ?) ON CONFLICT DO UPDATE SET "version" = excluded."version")sql",
            uniqueID, version);
    });
}

}  // namespace korvalin
