/*
 * Brings a database up to date by running the registered migrations it has not yet recorded.
 * Registration fills a list; migrate compares it with the names in the record table, suspends
 * foreign-key enforcement, and works through the rest in one transaction with a savepoint for
 * each. The first failure stops the run, and it is thrown only after the migrations before it have
 * been committed.
 */
#include "storage/Migrator.h"

#include <sqlite3.h>

#include <algorithm>
#include <set>
#include <stdexcept>

#include "storage/Database.h"
#include "storage/DatabaseError.h"

namespace korvalin {

namespace {

const std::string createRecordTable =
    "CREATE TABLE IF NOT EXISTS " + std::string(Migrator::recordTable) + " (identifier TEXT NOT NULL PRIMARY KEY)";

std::vector<std::string> recordedIdentifiers(Connection& connection) {
    std::vector<std::string> identifiers;
    // appliedIdentifiers may be asked about a database that was never migrated, where selecting
    // from the missing table would fail.
    auto exists = connection.queryValue<std::int64_t>(
        "SELECT count(*) FROM sqlite_schema WHERE type = 'table' AND name = ?", {Value(Migrator::recordTable)});
    if (exists.value_or(0) == 0) return identifiers;
    // Rows are added as migrations finish, so rowid order is the order in which they were applied.
    connection.query("SELECT identifier FROM " + std::string(Migrator::recordTable) + " ORDER BY rowid", {},
                     [&](const Row& row) { identifiers.push_back(row.get<std::string>(0)); });
    return identifiers;
}

}  // namespace

void Migrator::registerMigration(std::string identifier, Migration migration) {
    // The check comes before the list is touched, so a refused name leaves it as it was.
    for (const auto& [registered, _] : migrations_) {
        if (registered == identifier) throw std::logic_error("Migration \"" + identifier + "\" is already registered");
    }
    migrations_.emplace_back(std::move(identifier), std::move(migration));
}

std::vector<std::string> Migrator::identifiers() const {
    std::vector<std::string> names;
    for (const auto& [identifier, _] : migrations_) names.push_back(identifier);
    return names;
}

std::vector<std::string> Migrator::appliedIdentifiers(const Database& database) {
    return database.read([](Connection& connection) { return recordedIdentifiers(connection); });
}

void Migrator::migrate(const Database& database) const {
    database.withConnection([&](Connection& connection) {
        connection.execute(createRecordTable);
        auto recorded = recordedIdentifiers(connection);
        std::set<std::string> applied(recorded.begin(), recorded.end());

        // SQLite ignores this pragma inside a transaction, so it is switched around them.
        bool enforced = connection.queryValue<bool>("PRAGMA foreign_keys").value_or(false);
        if (enforced) connection.execute("PRAGMA foreign_keys = OFF");
        struct Restore {
            Connection& connection;
            bool enforced;
            ~Restore() {
                if (!enforced) return;
                try {
                    connection.execute("PRAGMA foreign_keys = ON");
                } catch (...) {
                    // Nothing better to do in a destructor; the next open enforces them again.
                }
            }
        } restore{connection, enforced};

        // Leaves before a transaction is opened when nothing is pending. Restore still switches
        // enforcement back on.
        if (std::all_of(migrations_.begin(), migrations_.end(),
                        [&](const auto& entry) { return applied.contains(entry.first); }))
            return;

        // Each migration is a savepoint of one transaction that commits once:
        // a new file costs one sync instead of one per migration. A failing
        // migration goes back to its savepoint, and those before it still commit.
        std::exception_ptr failure;
        connection.transaction(Connection::TransactionKind::immediate, [&] {
            for (const auto& [identifier, migration] : migrations_) {
                if (applied.contains(identifier)) continue;
                connection.execute("SAVEPOINT migration");
                try {
                    migration(connection);
                    bool violated = false;
                    // Enforcement is off, so broken references go unnoticed until this check. It
                    // covers the whole database, not just the tables the migration touched.
                    connection.query("PRAGMA foreign_key_check", {}, [&](const Row&) { violated = true; });
                    if (violated) {
                        throw DatabaseError(SQLITE_CONSTRAINT_FOREIGNKEY, "FOREIGN KEY constraint failed",
                                            "PRAGMA foreign_key_check");
                    }
                    // Recorded inside the migration's savepoint, so the name and the schema change
                    // are kept or undone together.
                    connection.execute("INSERT INTO " + std::string(recordTable) + " (identifier) VALUES (?)",
                                       identifier);
                } catch (...) {
                    // A failure that ended the whole transaction leaves nothing to keep.
                    if (!connection.isInTransaction()) throw;
                    failure = std::current_exception();
                    // ROLLBACK TO undoes the work but leaves the savepoint open; the RELEASE after
                    // it closes it.
                    connection.execute("ROLLBACK TO migration");
                    connection.execute("RELEASE migration");
                    // A normal return lets the transaction commit. If the second of three
                    // migrations fails, the first stays, the second is undone and the third is not
                    // tried.
                    return;
                }
                connection.execute("RELEASE migration");
            }
        });
        if (failure) std::rethrow_exception(failure);
    });
}

}  // namespace korvalin
