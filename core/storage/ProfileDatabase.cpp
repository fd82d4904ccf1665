/*
 * Keeps one Profile's archive, page zooms, site permissions and history in an SQLite file of its
 * own, and manages those files on disk. Opening a database runs the schema migrations before the
 * object exists, so the other methods can count on the tables. Writes go through queue_.write,
 * which groups the statements of a call into one transaction. The loaders collect unreadable rows
 * as problems and report them after the read, so a damaged row costs itself and not the whole
 * load. History search takes its pattern and ranking from HistorySearch and adds the choice
 * between an immediate and a later answer.
 */
#include "storage/ProfileDatabase.h"

#include <glib.h>

#include <algorithm>
#include <cmath>
#include <array>
#include <system_error>
#include <utility>

#include "base/DamagedFile.h"
#include "base/Error.h"
#include "base/Log.h"
#include "model/SplitLayout.h"
#include "storage/Connection.h"
#include "storage/DatabaseError.h"
#include "storage/HistorySearch.h"
#include "storage/MainContextPost.h"
#include "storage/Migrator.h"
#include "storage/StoredRow.h"

namespace korvalin {

namespace {

// MARK: Schema

constexpr std::string_view createArchivedTab =
    R"sql(CREATE TABLE "archivedTab" ("id" BLOB PRIMARY KEY NOT NULL, "spaceID" BLOB NOT NULL, "archivedAt" DATETIME NOT NULL, "url" TEXT NOT NULL, "pageTitle" TEXT NOT NULL, "faviconURL" TEXT); CREATE INDEX "archivedTab_on_archivedAt" ON "archivedTab"("archivedAt"))sql";

// The id doubles as the rowid of the full-text table, and AUTOINCREMENT never gives a deleted id
// to a new row. recordVisit needs the UNIQUE url for its conflict clause.
constexpr std::string_view createHistoryEntry =
    R"sql(CREATE TABLE "historyEntry" ("id" INTEGER PRIMARY KEY AUTOINCREMENT, "url" TEXT NOT NULL UNIQUE, "pageTitle" TEXT NOT NULL, "visitCount" INTEGER NOT NULL, "lastVisitedAt" DATETIME NOT NULL))sql";

// With external content the full-text table holds just the index and reads the text from
// historyEntry. It does not follow changes there by itself, hence the triggers. The tokenizer must
// stay the same as in HistorySearch's trial table.
constexpr std::string_view createHistoryEntryText =
    R"sql(CREATE VIRTUAL TABLE "historyEntryText" USING fts5(pageTitle, url, tokenize='''unicode61'' ''remove_diacritics'' ''2''', content='historyEntry', content_rowid='id'))sql";

// Keeps the external-content full-text table in step with historyEntry.
constexpr std::string_view createHistoryEntryTextTriggers =
    "CREATE TRIGGER \"__historyEntryText_ai\" AFTER INSERT ON \"historyEntry\" BEGIN\n"
    "    INSERT INTO \"historyEntryText\"(\"rowid\", \"pageTitle\", \"url\") "
    "VALUES (new.\"id\", new.\"pageTitle\", new.\"url\");\n"
    "END;\n"
    "CREATE TRIGGER \"__historyEntryText_ad\" AFTER DELETE ON \"historyEntry\" BEGIN\n"
    "    INSERT INTO \"historyEntryText\"(\"historyEntryText\", \"rowid\", \"pageTitle\", \"url\") "
    "VALUES('delete', old.\"id\", old.\"pageTitle\", old.\"url\");\n"
    "END;\n"
    "CREATE TRIGGER \"__historyEntryText_au\" AFTER UPDATE ON \"historyEntry\" BEGIN\n"
    "    INSERT INTO \"historyEntryText\"(\"historyEntryText\", \"rowid\", \"pageTitle\", \"url\") "
    "VALUES('delete', old.\"id\", old.\"pageTitle\", old.\"url\");\n"
    "    INSERT INTO \"historyEntryText\"(\"rowid\", \"pageTitle\", \"url\") "
    "VALUES (new.\"id\", new.\"pageTitle\", new.\"url\");\n"
    "END;";

// Indexes the rows already in historyEntry, which the triggers, covering later changes only, would
// miss.
constexpr std::string_view rebuildHistoryEntryText =
    R"sql(INSERT INTO "historyEntryText"("historyEntryText") VALUES('rebuild'))sql";

constexpr std::string_view createPageZoom =
    R"sql(CREATE TABLE "pageZoom" ("site" TEXT PRIMARY KEY NOT NULL, "zoom" DOUBLE NOT NULL))sql";

// One decision per site and permission: the key makes INSERT OR REPLACE overwrite the earlier
// decision.
constexpr std::string_view createSitePermission =
    R"sql(CREATE TABLE "sitePermission" ("site" TEXT NOT NULL, "permission" TEXT NOT NULL, "decision" TEXT NOT NULL, PRIMARY KEY ("site", "permission")))sql";

constexpr std::string_view createArchivedSplit =
    R"sql(CREATE TABLE "archivedSplit" ("id" BLOB PRIMARY KEY NOT NULL, "spaceID" BLOB NOT NULL, "archivedAt" DATETIME NOT NULL, "layout" TEXT NOT NULL, "focusedTabID" BLOB NOT NULL); CREATE INDEX "archivedSplit_on_archivedAt" ON "archivedSplit"("archivedAt"))sql";

// Existing rows get a null splitID and so stay single tabs. The cascade removes the members when
// their split is deleted, as long as foreign keys are enforced on the connection.
constexpr std::string_view addArchivedTabSplitID =
    R"sql(ALTER TABLE "archivedTab" ADD COLUMN "splitID" BLOB REFERENCES "archivedSplit"("id") ON DELETE CASCADE)sql";

// The names are recorded in existing databases and the order matters, since v5 alters the table
// made by v1. Add new steps at the end, and leave the names and contents of the old ones alone: a
// database that has recorded a name does not run it again.
Migrator makeMigrator() {
    Migrator migrator;
    migrator.registerMigration("v1 Archive", [](Connection& db) { db.execute(createArchivedTab); });
    migrator.registerMigration("v2 History", [](Connection& db) {
        db.execute(createHistoryEntry);
        // A savepoint of its own inside the migration's. It groups the index, its triggers and the
        // first fill, and has a different name from the Migrator's so that a rollback here cannot
        // reach that one.
        db.execute("SAVEPOINT historyEntryText");
        try {
            db.execute(createHistoryEntryText);
            db.execute(createHistoryEntryTextTriggers);
            db.execute(rebuildHistoryEntryText);
            db.execute("RELEASE historyEntryText");
        } catch (...) {
            try {
                db.execute("ROLLBACK TO historyEntryText");
                db.execute("RELEASE historyEntryText");
            } catch (...) {
                // The migration's own transaction is rolled back next anyway.
            }
            // Passed on so that the Migrator undoes historyEntry too and does not record the
            // migration.
            throw;
        }
    });
    migrator.registerMigration("v3 Page Zoom", [](Connection& db) { db.execute(createPageZoom); });
    migrator.registerMigration("v4 Site Permissions", [](Connection& db) { db.execute(createSitePermission); });
    migrator.registerMigration("v5 Archived Splits", [](Connection& db) {
        db.execute(createArchivedSplit);
        db.execute(addArchivedTabSplitID);
    });
    return migrator;
}

// MARK: Archive rows

struct ArchivedTabRecord {
    static constexpr std::string_view table = "archivedTab";
    // values() must list the fields in this same order, because the statements are built from
    // these names and filled from those values. A new column belongs in both.
    static constexpr std::array<std::string_view, 7> columns{"id",        "spaceID",    "archivedAt", "url",
                                                             "pageTitle", "faviconURL", "splitID"};
    UUID id;
    UUID spaceID;
    Date archivedAt;
    URL url;
    std::string pageTitle;
    std::optional<URL> faviconURL;
    std::optional<UUID> splitID;

    Values values() const { return {id, spaceID, archivedAt.databaseText(), url, pageTitle, faviconURL, splitID}; }
};

struct ArchivedSplitRecord {
    static constexpr std::string_view table = "archivedSplit";
    // Same rule as for the tab record: the order here is the order in values().
    static constexpr std::array<std::string_view, 5> columns{"id", "spaceID", "archivedAt", "layout", "focusedTabID"};
    UUID id;
    UUID spaceID;
    Date archivedAt;
    std::string layout;
    UUID focusedTabID;

    Values values() const { return {id, spaceID, archivedAt.databaseText(), layout, focusedTabID}; }
};

// Each record type gets its own pair of statement texts, built on its first save. Replacing a row
// with INSERT OR REPLACE would not do for splits: SQLite deletes the old row first, and the
// cascade would take its member tabs along.
template <class Record>
void saveRecord(Connection& db, const Record& record) {
    static const std::string update = updateStatement(Record::table, Record::columns);
    static const std::string insert = insertStatement(Record::table, Record::columns);
    upsertRow(db, update, insert, record.values());
}

Tab tabFrom(const ArchivedTabRecord& record) {
    return Tab{.id = record.id, .url = record.url, .pageTitle = record.pageTitle, .faviconURL = record.faviconURL};
}

// The split item of a record with its member rows, absent when the members are
// not exactly the tabs the layout names.
std::optional<Split> splitFrom(const ArchivedSplitRecord& record, SplitLayout layout,
                               const std::vector<ArchivedTabRecord>& members) {
    // The order of the layout's IDs decides the order of the tabs, whatever order the rows were
    // read in.
    auto ids = layout.tabIDs();
    if (members.size() != ids.size()) return std::nullopt;
    // Points into members, so it is valid only during this call.
    std::map<UUID, const ArchivedTabRecord*> membersByID;
    for (const auto& member : members) membersByID.emplace(member.id, &member);
    std::vector<Tab> tabs;
    std::set<UUID> taken;
    for (const auto& id : ids) {
        auto member = membersByID.find(id);
        // A layout naming one tab twice would show it twice and lose another member.
        if (member == membersByID.end() || !taken.insert(id).second) continue;
        tabs.push_back(tabFrom(*member->second));
    }
    // Catches what the equal sizes let through. With members A, B and C and a layout naming A, A
    // and B, both counts are 3, but the second A is skipped, two tabs are found and the split is
    // refused.
    if (tabs.size() < members.size()) return std::nullopt;
    return Split{
        .id = record.id, .tabs = std::move(tabs), .layout = std::move(layout), .focusedTabID = record.focusedTabID};
}

}  // namespace

// MARK: Opening

std::filesystem::path ProfileDatabase::file(const UUID& of, const std::filesystem::path& nextTo) {
    // Only the folder of nextTo counts, not its name: "data/state.json" leads to
    // "data/Profiles/<ID>.sqlite".
    return nextTo.parent_path() / "Profiles" / (of.string() + ".sqlite");
}

ProfileDatabase ProfileDatabase::open(const UUID& of, const std::filesystem::path& nextTo) {
    auto path = file(of, nextTo);
    std::filesystem::create_directories(path.parent_path());
    auto database = Database::open(path.string());
    database.withConnection([](Connection& db) {
        // History search reads much of a large file: mapped pages and a larger
        // cache spare it most of its reads.
        db.execute("PRAGMA mmap_size = " + std::to_string(mappedBytes));
        // A negative cache_size is a size in KiB; a positive one would be a number of pages.
        db.execute("PRAGMA cache_size = -" + std::to_string(cacheKibibytes));
    });
    // Must come before the object is handed out, since no other method creates tables. A failing
    // migration is thrown from here and no ProfileDatabase is made.
    migrator().migrate(database);
    database.checkWritable();
    return ProfileDatabase(std::move(database));
}

ProfileDatabase ProfileDatabase::inMemory() {
    auto database = Database::inMemory();
    migrator().migrate(database);
    return ProfileDatabase(std::move(database));
}

const Migrator& ProfileDatabase::migrator() {
    // Built once and shared by every open, which is possible because migrate does not change it.
    static const Migrator migrator = makeMigrator();
    return migrator;
}

namespace {

// The entries of the "Profiles" folder that belong to no kept Profile, in
// listing order; none when the folder cannot be listed.
std::vector<std::filesystem::path> unkeptEntries(const std::vector<UUID>& except, const std::filesystem::path& folder) {
    std::vector<std::string> kept;
    for (const auto& id : except) kept.push_back(id.string());

    // Listed whole first: a folder that cannot be listed is left as it is.
    std::vector<std::filesystem::path> entries;
    std::error_code error;
    std::filesystem::directory_iterator entry(folder, error), end;
    for (; !error && entry != end; entry.increment(error)) entries.push_back(entry->path());
    // An error partway through gives up the entries already found as well, so an incomplete
    // listing never leads to a deletion or a move.
    if (error) return {};

    std::erase_if(entries, [&](const std::filesystem::path& path) {
        // A kept Profile keeps its side files too (journals and the like share its name's start).
        auto name = path.filename().string();
        // Matching on the start of the name keeps "<ID>.sqlite", "<ID>.sqlite-wal" and a copy set
        // aside as "<ID>.sqlite.damaged-..." alike. The unclaimed folder is left out, so earlier
        // files in it are not deleted, nor is it moved into itself.
        return name == ProfileDatabase::unclaimedFolder ||
               std::any_of(kept.begin(), kept.end(), [&](const std::string& id) { return name.starts_with(id); });
    });
    return entries;
}

}  // namespace

void ProfileDatabase::deleteAll(const std::vector<UUID>& except, const std::filesystem::path& nextTo) {
    // An empty except list removes everything but the unclaimed folder. remove_all takes folders
    // with their contents and throws on failure, which leaves the remaining entries in place.
    for (const auto& path : unkeptEntries(except, nextTo.parent_path() / "Profiles")) std::filesystem::remove_all(path);
}

std::vector<std::string> ProfileDatabase::setAsideAll(const std::vector<UUID>& except,
                                                      const std::filesystem::path& nextTo) {
    auto folder = nextTo.parent_path() / "Profiles";
    std::vector<std::string> moved;
    for (const auto& path : unkeptEntries(except, folder)) {
        auto unclaimed = folder / unclaimedFolder;
        // Made inside the loop, so no empty folder appears when there is nothing to move.
        std::filesystem::create_directories(unclaimed);
        // A rename can replace an existing file, so the target goes through freePath and is not
        // just the old name.
        std::filesystem::rename(path, DamagedFile::freePath(unclaimed / path.filename()));
        // The name is the one the entry had before the move, which can differ from the one it has
        // now.
        moved.push_back(path.filename().string());
    }
    return moved;
}

std::filesystem::path ProfileDatabase::setAsideDamaged(const UUID& of, const std::filesystem::path& nextTo,
                                                       const std::string& stamp) {
    auto path = file(of, nextTo);
    auto target = path;
    target += ".damaged-" + stamp;
    // Settled once, before anything moves, so the database and its side files end up under the
    // same new name.
    target = DamagedFile::freePath(target);
    // The journal belongs to the damaged file: left in place, SQLite would
    // roll it into the fresh one.
    for (std::string_view side : {"-journal", "-wal", "-shm"}) {
        // The side files go before the database itself. If a rename throws midway, the old
        // database still holds its name and no fresh one can meet a journal left behind.
        auto sidePath = path;
        sidePath += side;
        // symlink_status looks at the link itself, so a link whose target is gone still counts and
        // is moved.
        if (!std::filesystem::exists(std::filesystem::symlink_status(sidePath))) continue;
        auto sideTarget = target;
        sideTarget += side;
        std::filesystem::rename(sidePath, sideTarget);
    }
    // A missing database is no error; the path that it would have had is returned all the same.
    if (std::filesystem::exists(std::filesystem::symlink_status(path))) std::filesystem::rename(path, target);
    return target;
}

const Database& ProfileDatabase::queue() const {
    return queue_;
}

// MARK: Archive

std::vector<ArchivedItem> ProfileDatabase::loadArchive(const RowProblemHandler& onSkippedRow) const {
    std::vector<ArchivedTabRecord> tabs;
    std::vector<ArchivedSplitRecord> splits;
    std::set<UUID> skippedSplits;  // their member rows are left out with them
    std::vector<std::string> problems;

    // Tabs and splits are read in one go, so no write on this queue falls between the two queries
    // and the members fit the splits. The layouts are decoded afterwards, when the connection is
    // free again.
    queue_.read([&](Connection& db) {
        db.query("SELECT rowid, id, spaceID, archivedAt, url, pageTitle, faviconURL, splitID FROM archivedTab", {},
                 [&](const Row& row) {
                     FieldReader reader(row);
                     try {
                         tabs.push_back(ArchivedTabRecord{reader.uuid("id"), reader.uuid("spaceID"),
                                                          reader.textDate("archivedAt"), reader.url("url"),
                                                          reader.text("pageTitle"), reader.optionalURL("faviconURL"),
                                                          reader.optionalUUID("splitID")});
                     } catch (const UnreadableColumn& problem) {
                         // Caught per row, so the query goes on with the next one.
                         problems.push_back(skippedRow("archivedTab", reader.rowName(), "", problem.reason));
                     }
                 });
        db.query("SELECT rowid, id, spaceID, archivedAt, layout, focusedTabID FROM archivedSplit", {},
                 [&](const Row& row) {
                     FieldReader reader(row);
                     try {
                         splits.push_back(ArchivedSplitRecord{reader.uuid("id"), reader.uuid("spaceID"),
                                                              reader.textDate("archivedAt"), reader.text("layout"),
                                                              reader.uuid("focusedTabID")});
                     } catch (const UnreadableColumn& problem) {
                         problems.push_back(
                             skippedRow("archivedSplit", reader.rowName(), " and its member tab rows", problem.reason));
                         try {
                             skippedSplits.insert(reader.uuid("id"));
                         } catch (const UnreadableColumn&) {
                         }
                     }
                 });
    });

    std::vector<ArchivedItem> items;
    std::map<UUID, std::vector<ArchivedTabRecord>> members;
    for (auto& tab : tabs) {
        if (tab.splitID) {
            // Members reach the result only through their split. When the split row is missing or
            // unreadable they appear nowhere, rather than as single tabs.
            members[*tab.splitID].push_back(tab);
        } else {
            items.push_back(ArchivedItem{SidebarItem::tab(tabFrom(tab)), tab.spaceID, tab.archivedAt});
        }
    }
    for (const auto& record : splits) {
        std::optional<SplitLayout> layout;
        try {
            layout = SplitLayout::fromJSONText(record.layout);
        } catch (const DecodingError&) {
            problems.push_back(skippedRow("archivedSplit", record.id.string(), " and its member tab rows",
                                          quoted("layout") + " is not a split layout"));
            continue;
        }
        // A split without members gets an empty list here, and splitFrom then compares its size
        // with the layout's.
        auto split = splitFrom(record, std::move(*layout), members[record.id]);
        if (split)
            items.push_back(ArchivedItem{SidebarItem::split(std::move(*split)), record.spaceID, record.archivedAt});
    }
    // Newest first. The sort is stable, so items archived at the same moment keep the order they
    // were added in, single tabs before splits.
    std::stable_sort(items.begin(), items.end(),
                     [](const ArchivedItem& a, const ArchivedItem& b) { return a.archivedAt > b.archivedAt; });

    report(problems, onSkippedRow);
    return items;
}

namespace {

// Writes the item's rows over any earlier rows of the same IDs; the caller holds the transaction.
void writeArchivedItem(Connection& db, const ArchivedItem& item) {
    if (const Split* split = item.item.asSplit()) {
        // Encoded before anything is written: a layout that cannot be written fails the save.
        std::string layout = split->layout.jsonText();
        // The split row goes in first, because the members' splitID refers to it and would break
        // the foreign key otherwise.
        saveRecord(db, ArchivedSplitRecord{split->id, item.spaceID, item.archivedAt, layout, split->focusedTabID});
        // The first value fills splitID = ? and the member IDs fill the list. Two tabs give the
        // placeholders "?, ?" and three values: the split's ID, then the two tabs'. With no tabs
        // the list is empty, which SQLite accepts, and every old member is deleted.
        Values keptMembers{split->id};
        std::string placeholders;
        for (const Tab& tab : split->tabs) {
            saveRecord(db, ArchivedTabRecord{tab.id, item.spaceID, item.archivedAt, tab.url, tab.pageTitle,
                                             tab.faviconURL, split->id});
            keptMembers.emplace_back(tab.id);
            placeholders += placeholders.empty() ? "?" : ", ?";
        }
        // Members left from an earlier save of this split would no longer match its
        // layout, and the whole split would drop out of the Archive.
        db.execute("DELETE FROM archivedTab WHERE splitID = ? AND id NOT IN (" + placeholders + ")", keptMembers);
    } else if (const Tab* tab = item.item.asTab()) {
        // The null splitID also takes a tab that was saved as a member before out of its split.
        saveRecord(db, ArchivedTabRecord{tab->id, item.spaceID, item.archivedAt, tab->url, tab->pageTitle,
                                         tab->faviconURL, std::nullopt});
    }
}

}  // namespace

void ProfileDatabase::save(const ArchivedItem& item) const {
    queue_.write([&](Connection& db) { writeArchivedItem(db, item); });
}

std::vector<std::exception_ptr> ProfileDatabase::saveEach(const std::vector<ArchivedItem>& items) const {
    // One slot per item, in the same order; a null pointer means the item was saved.
    std::vector<std::exception_ptr> failures(items.size());
    if (items.empty()) return failures;
    try {
        queue_.write([&](Connection& db) {
            for (std::size_t index = 0; index < items.size(); ++index) {
                // A savepoint per item lets one fail without the others. If the second of three
                // fails, the first and third are committed and only slot 1 holds an error.
                db.execute("SAVEPOINT archivedItem");
                try {
                    writeArchivedItem(db, items[index]);
                } catch (...) {
                    // Stored before the rethrow below, so that the item which ended the
                    // transaction keeps its own error.
                    failures[index] = std::current_exception();
                    // A failure that ended the whole transaction leaves nothing to go back to.
                    if (!db.isInTransaction()) throw;
                    db.execute("ROLLBACK TO archivedItem");
                }
                // Needed on both paths: after a success it keeps the item's rows within the
                // transaction, and after ROLLBACK TO it closes the savepoint that is still open.
                db.execute("RELEASE archivedItem");
            }
        });
    } catch (...) {
        // Nothing was committed: every item failed with the transaction.
        auto error = std::current_exception();
        for (auto& failure : failures) {
            // Items that already have an error keep it. The others, including those written
            // without trouble, get the transaction's error because their rows are gone too.
            if (!failure) failure = error;
        }
    }
    return failures;
}

void ProfileDatabase::deleteArchivedItems(const std::vector<UUID>& ids) const {
    if (ids.empty()) return;
    queue_.write([&](Connection& db) {
        // The split's member tabs go with it through their splitID reference.
        auto deleteSplit = db.prepare("DELETE FROM archivedSplit WHERE id = ?");
        // The caller does not say which IDs are splits and which are tabs, so each is tried in
        // both tables. A DELETE that matches no row is not an error.
        for (const auto& id : ids) deleteSplit.execute(Values{id});
        auto deleteTab = db.prepare("DELETE FROM archivedTab WHERE id = ?");
        for (const auto& id : ids) deleteTab.execute(Values{id});
    });
}

// MARK: Page zoom and site permissions

std::map<std::string, double> ProfileDatabase::loadPageZooms(const RowProblemHandler& onSkippedRow) const {
    std::vector<std::string> problems;
    auto zooms = queue_.read([&](Connection& db) {
        std::map<std::string, double> zooms;
        db.query("SELECT rowid, site, zoom FROM pageZoom", {}, [&](const Row& row) {
            FieldReader reader(row);
            try {
                std::string site = reader.text("site");
                double zoom = reader.real("zoom");
                // Infinity, NaN, zero and negative numbers are all refused. The throw lands in the
                // catch below, so such a row is reported like one with an unreadable column.
                if (!std::isfinite(zoom) || !(zoom > 0)) throw FieldReader::unreadable("zoom", "is not a zoom");
                zooms[site] = zoom;
            } catch (const UnreadableColumn& problem) {
                problems.push_back(skippedRow("pageZoom", reader.rowNumber(), "", problem.reason));
            }
        });
        return zooms;
    });
    report(problems, onSkippedRow);
    return zooms;
}

void ProfileDatabase::savePageZoom(std::optional<double> zoom, const std::string& of) const {
    queue_.write([&](Connection& db) {
        if (zoom) {
            // site is the primary key, so a second zoom for a site replaces the first. Without a
            // zoom the row is deleted, and the site is then absent from loadPageZooms.
            db.execute("INSERT OR REPLACE INTO pageZoom (site, zoom) VALUES (?, ?)", of, *zoom);
        } else {
            db.execute("DELETE FROM pageZoom WHERE site = ?", of);
        }
    });
}

std::map<std::string, std::map<SitePermission, PermissionDecision>> ProfileDatabase::loadSitePermissions(
    const RowProblemHandler& onSkippedRow) const {
    std::vector<std::string> problems;
    auto permissions = queue_.read([&](Connection& db) {
        std::map<std::string, std::map<SitePermission, PermissionDecision>> permissions;
        db.query("SELECT rowid, site, permission, decision FROM sitePermission", {}, [&](const Row& row) {
            FieldReader reader(row);
            try {
                std::string site = reader.text("site");
                auto permission = sitePermissionFromRaw(reader.text("permission"));
                auto decision = permissionDecisionFromRaw(reader.text("decision"));
                // Text that names no known permission or decision is passed over without a report,
                // unlike a column that cannot be read. The row stays in the database.
                if (!permission || !decision) return;
                permissions[site][*permission] = *decision;
            } catch (const UnreadableColumn& problem) {
                problems.push_back(skippedRow("sitePermission", reader.rowNumber(), "", problem.reason));
            }
        });
        return permissions;
    });
    report(problems, onSkippedRow);
    return permissions;
}

void ProfileDatabase::saveSitePermissions(std::optional<PermissionDecision> decision,
                                          const std::set<SitePermission>& permissions, const std::string& of) const {
    queue_.write([&](Connection& db) {
        // All the permissions are written in one transaction, so a failure leaves none of them
        // changed. An empty set changes nothing.
        for (SitePermission permission : permissions) {
            if (decision) {
                db.execute("INSERT OR REPLACE INTO sitePermission (site, permission, decision) VALUES (?, ?, ?)", of,
                           rawValue(permission), rawValue(*decision));
            } else {
                db.execute("DELETE FROM sitePermission WHERE site = ? AND permission = ?", of, rawValue(permission));
            }
        }
    });
}

// MARK: History

void ProfileDatabase::recordVisit(const URL& to, Date at) const {
    queue_.write([&](Connection& db) {
        // A first visit makes a row with an empty title and a count of 1. A later one adds 1,
        // takes over the new time and leaves the title alone, so a title set earlier survives. The
        // update trigger renews the index entry each time.
        db.execute(
            "INSERT INTO historyEntry (url, pageTitle, visitCount, lastVisitedAt) VALUES (?, '', 1, ?)\n"
            "ON CONFLICT (url) DO UPDATE SET visitCount = visitCount + 1, lastVisitedAt = excluded.lastVisitedAt",
            to.absoluteString(), at.databaseText());
    });
}

void ProfileDatabase::setHistoryTitle(const std::string& title, const URL& of) const {
    queue_.write([&](Connection& db) {
        // Changes an existing entry only: for an address without a recorded visit no row matches
        // and the title is dropped. recordVisit therefore has to come first.
        db.execute("UPDATE historyEntry SET pageTitle = ? WHERE url = ?", title, of.absoluteString());
    });
}

std::optional<std::string> ProfileDatabase::historyPattern(const std::string& query) {
    return HistorySearch::pattern(query);
}

std::vector<HistoryEntry> ProfileDatabase::searchHistoryNow(const std::string& query, int limit, Date now) const {
    // Worked out before the read starts, so a query without words never uses the connection.
    auto pattern = historyPattern(query);
    if (!pattern) return {};
    return queue_.read([&](Connection& db) { return HistorySearch::read(db, *pattern, limit, now); });
}

void ProfileDatabase::searchHistory(const std::string& query, int limit, Date now,
                                    std::function<void(ReadResult<std::vector<HistoryEntry>>)> completion,
                                    Lifetime::Observer owner) const {
    using Result = ReadResult<std::vector<HistoryEntry>>;
    std::optional<std::string> pattern;
    std::exception_ptr failure;
    try {
        pattern = historyPattern(query);
    } catch (...) {
        // Kept and not thrown, so the caller learns of a failed pattern through completion, the
        // same way as of a failed read.
        failure = std::current_exception();
    }
    // Covers both a query with nothing to search for and a failure above. The callback tells them
    // apart by failure, which is null in the first case.
    if (!pattern) {
        // Nothing to read: the answer still arrives later on the caller's context,
        // as every other answer does, and never from inside this call.
        std::shared_ptr<GMainContext> context(g_main_context_ref_thread_default(), g_main_context_unref);
        postToMainContext(
            context.get(),
            [completion = std::move(completion), owner, failure] {
                // Checked when the callback runs, not when it is posted, because the owner can go
                // away in between.
                if (!owner.isAlive()) return;
                completion(failure ? Result(failure) : Result(std::vector<HistoryEntry>()));
            },
            "A History search's completion");
        return;
    }
    // Holds its own copies of the pattern, the limit and the time, as the read can start after
    // this call has returned. The age limits are thus counted from the caller's now, however long
    // the read has to wait.
    auto work = [pattern = std::move(*pattern), limit, now](Connection& db) {
        return HistorySearch::read(db, pattern, limit, now);
    };
    queue_.readAsync(std::move(work), std::move(completion), std::move(owner));
}

}  // namespace korvalin
