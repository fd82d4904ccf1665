#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace korvalin {

class Connection;
class Database;

// An ordered list of named schema migrations. Each database records the names
// it has applied, so each migration runs once per database, in list order.
class Migrator {
public:
    using Migration = std::function<void(Connection&)>;

    // The table that records applied migrations, one row per name.
    static constexpr std::string_view recordTable = "migrationRecord";

    // Adds a migration after those already registered. A name registered twice
    // throws std::logic_error.
    void registerMigration(std::string identifier, Migration migration);

    // Applies, in order, every registered migration that the database has not
    // recorded. Each runs in its own transaction with foreign-key enforcement
    // suspended; before it commits, its name is recorded and the foreign keys of
    // the whole database are checked. A failing statement or a foreign-key
    // violation rolls that migration back and is thrown; earlier ones stay.
    // Recorded names that are not registered are ignored.
    void migrate(const Database& database) const;

    // The names of the registered migrations, in order.
    std::vector<std::string> identifiers() const;
    // The names the database has recorded, in the order they were applied.
    static std::vector<std::string> appliedIdentifiers(const Database& database);

private:
    std::vector<std::pair<std::string, Migration>> migrations_;
};

}  // namespace korvalin
