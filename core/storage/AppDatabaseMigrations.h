#pragma once

namespace korvalin {

class Migrator;

// The steps that bring the app database from any earlier version to this one.
const Migrator& appDatabaseMigrator();

}  // namespace korvalin
