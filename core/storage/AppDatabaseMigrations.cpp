/*
 * Builds the ordered list of schema steps for the app database and hands it out as one shared,
 * read-only migrator. Each step is a name paired with a function that runs SQL on the connection
 * it is given; registering a step runs none of it. Later steps alter, rename or read tables and
 * columns that earlier ones made, so the order of registration matters. A new file and an old one
 * are meant to reach the same schema by the same statements.
 */
#include "storage/AppDatabaseMigrations.h"

#include "storage/Connection.h"
#include "storage/Migrator.h"

namespace korvalin {

namespace {

// The statements are written out in full: their text is what lands in the file's
// schema, so it must stay exactly as it is.
Migrator makeMigrator() {
    Migrator migrator;
    migrator.registerMigration("v1", [](Connection& db) {
        db.execute(R"(CREATE TABLE "profile" ("id" BLOB PRIMARY KEY NOT NULL, "name" TEXT NOT NULL))");
        // The reference to "profile" has no ON DELETE action, so with foreign keys enforced a
        // profile that a space still names cannot be deleted. Tabs, in contrast, go with their
        // space.
        db.execute(R"(CREATE TABLE "space" ("id" BLOB PRIMARY KEY NOT NULL, "name" TEXT NOT NULL, )"
                   R"("profileID" BLOB NOT NULL REFERENCES "profile"("id"), "visibleTabID" BLOB))");
        db.execute(
            R"(CREATE TABLE "tab" ("id" BLOB PRIMARY KEY NOT NULL, )"
            R"("spaceID" BLOB NOT NULL REFERENCES "space"("id") ON DELETE CASCADE, "position" INTEGER NOT NULL, )"
            R"("url" TEXT NOT NULL, "pageTitle" TEXT NOT NULL, "faviconURL" TEXT))");
    });
    migrator.registerMigration("v2 Pinned Tabs",
                               [](Connection& db) { db.execute(R"(ALTER TABLE "tab" ADD COLUMN "homeURL" TEXT)"); });
    migrator.registerMigration("v3 Auto-Archive", [](Connection& db) {
        db.execute(R"(ALTER TABLE "space" ADD COLUMN "archivePeriod" DOUBLE NOT NULL DEFAULT 2592000)");
        // Tabs that are some space's visible one keep NULL here. The subquery below must leave out
        // NULLs, because NOT IN against a list holding a NULL is never true and no tab would be
        // updated. As a check of the formula, Julian day 2451910.5 gives 11323 days * 86400 -
        // 978307200 = 0, the start of 2001.
        db.execute(R"(ALTER TABLE "tab" ADD COLUMN "idleSince" DOUBLE)");
        // Every hidden tab starts idling now, in seconds since 2001-01-01. This SQLite's
        // unixepoch() has no 'subsec' modifier (it yields NULL), so the instant is
        // computed from the Julian day, which keeps the milliseconds.
        db.execute(
            "UPDATE tab SET idleSince = (julianday('now') - 2440587.5) * 86400.0 - 978307200\n"
            "WHERE id NOT IN (SELECT visibleTabID FROM space WHERE visibleTabID IS NOT NULL)");
    });
    migrator.registerMigration("v4 Splits", [](Connection& db) {
        // The rename keeps the stored values, and it has to follow v3, whose UPDATE still reads
        // the column by its old name.
        db.execute(R"(ALTER TABLE "space" RENAME COLUMN "visibleTabID" TO "visibleItemID")");
        db.execute(
            R"(CREATE TABLE "split" ("id" BLOB PRIMARY KEY NOT NULL, )"
            R"("spaceID" BLOB NOT NULL REFERENCES "space"("id") ON DELETE CASCADE, "position" INTEGER NOT NULL, )"
            R"("isPinned" BOOLEAN NOT NULL, "layout" TEXT NOT NULL, "focusedTabID" BLOB NOT NULL))");
        // Existing tabs get NULL, meaning no split. Deleting a split row deletes the tabs that
        // still point to it, so a tab that should outlive its split needs this column cleared
        // first.
        db.execute(R"(ALTER TABLE "tab" ADD COLUMN "splitID" BLOB REFERENCES "split"("id") ON DELETE CASCADE)");
    });
    migrator.registerMigration("v5 Favorites", [](Connection& db) {
        db.execute(
            R"(CREATE TABLE "favorite" ("id" BLOB PRIMARY KEY NOT NULL, )"
            R"("profileID" BLOB NOT NULL REFERENCES "profile"("id") ON DELETE CASCADE, "position" INTEGER NOT NULL, )"
            R"("url" TEXT NOT NULL, "pageTitle" TEXT NOT NULL, "faviconURL" TEXT, "homeURL" TEXT NOT NULL, )"
            R"("idleSince" DOUBLE))");
    });
    migrator.registerMigration("v6 Spaces", [](Connection& db) {
        db.execute(R"(ALTER TABLE "space" ADD COLUMN "emoji" TEXT)");
        db.execute(R"(ALTER TABLE "space" ADD COLUMN "color" TEXT NOT NULL DEFAULT 'blue')");
        // Spaces already stored all get position 0 and none is marked active, so neither column
        // tells them apart until they are written again.
        db.execute(R"(ALTER TABLE "space" ADD COLUMN "position" INTEGER NOT NULL DEFAULT 0)");
        db.execute(R"(ALTER TABLE "space" ADD COLUMN "isActive" BOOLEAN NOT NULL DEFAULT 0)");
    });
    migrator.registerMigration("v7 Profiles", [](Connection& db) {
        db.execute(R"(ALTER TABLE "profile" ADD COLUMN "isDefault" BOOLEAN NOT NULL DEFAULT 0)");
        // The Profiles that exist before there were several are the default ones.
        db.execute("UPDATE profile SET isDefault = 1");
    });
    migrator.registerMigration("v8 Extensions", [](Connection& db) {
        db.execute(R"(CREATE TABLE "extension" ("id" BLOB PRIMARY KEY NOT NULL, )"
                   R"("profileID" BLOB NOT NULL REFERENCES "profile"("id") ON DELETE CASCADE, "name" TEXT NOT NULL))");
    });
    migrator.registerMigration("v9 Extension pinning and permissions", [](Connection& db) {
        // NOT NULL columns added to a filled table need a non-null default; here extensions
        // already installed become pinned, with both lists empty.
        db.execute(R"(ALTER TABLE "extension" ADD COLUMN "isPinned" BOOLEAN NOT NULL DEFAULT 1)");
        db.execute(R"(ALTER TABLE "extension" ADD COLUMN "allowed" TEXT NOT NULL DEFAULT '[]')");
        db.execute(R"(ALTER TABLE "extension" ADD COLUMN "refused" TEXT NOT NULL DEFAULT '[]')");
    });
    migrator.registerMigration("v10 Extensions from the Chrome Web Store", [](Connection& db) {
        db.execute(R"(ALTER TABLE "extension" ADD COLUMN "chromeWebStoreID" TEXT)");
    });
    migrator.registerMigration("v11 Reminders", [](Connection& db) {
        db.execute(R"(ALTER TABLE "tab" ADD COLUMN "reminder" DOUBLE)");
        db.execute(R"(ALTER TABLE "favorite" ADD COLUMN "reminder" DOUBLE)");
    });
    migrator.registerMigration("v12 Unread Count", [](Connection& db) {
        db.execute(R"(ALTER TABLE "favorite" ADD COLUMN "hasShownUnreadCount" BOOLEAN NOT NULL DEFAULT 0)");
    });
    return migrator;
}

}  // namespace

const Migrator& appDatabaseMigrator() {
    // Built on the first call and only once, even when threads race for it; every caller gets the
    // same object.
    static const Migrator migrator = makeMigrator();
    return migrator;
}

}  // namespace korvalin
