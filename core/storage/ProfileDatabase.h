#pragma once

#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/Date.h"
#include "base/URL.h"
#include "base/UUID.h"
#include "model/ArchivedItem.h"
#include "model/HistoryEntry.h"
#include "model/PermissionDecision.h"
#include "model/SitePermission.h"
#include "storage/Database.h"
#include "storage/RowProblemHandler.h"

namespace korvalin {

class Migrator;

// The database of one Profile: its Archive, History, page zooms and site
// permissions. Copies share one connection, which closes with the last copy.
// Every call reads or writes synchronously in one transaction, except the
// History search, which also has an asynchronous form. Failures are thrown
// unchanged (DatabaseError, std::filesystem::filesystem_error, encoding
// errors); nothing here logs.
class ProfileDatabase {
public:
    // The file "Profiles/<UUID>.sqlite" beside the application database file; creates the folder, opens, migrates.
    static ProfileDatabase open(const UUID& of, const std::filesystem::path& nextTo);
    static ProfileDatabase inMemory();  // migrated, for Private Windows
    static const Migrator& migrator();
    // Removes every entry of the "Profiles" folder beside `nextTo` whose name does
    // not begin with the UUID text of a kept Profile. A folder that cannot be
    // listed is left alone; the first removal that fails is thrown.
    // The folder "Unclaimed" inside it is never removed (see setAsideAll).
    static void deleteAll(const std::vector<UUID>& except, const std::filesystem::path& nextTo);
    // What deleteAll would remove is moved into "Profiles/Unclaimed" instead,
    // for a start that could not tell which Profiles exist. Answers the names
    // moved; the first move that fails is thrown.
    static std::vector<std::string> setAsideAll(const std::vector<UUID>& except, const std::filesystem::path& nextTo);
    static constexpr std::string_view unclaimedFolder = "Unclaimed";
    // How much of an opened file is memory-mapped, and the page cache's size.
    static constexpr std::int64_t mappedBytes = 256ll * 1024 * 1024;
    static constexpr std::int64_t cacheKibibytes = 16 * 1024;
    // Moves the Profile's file (and its side files) aside as
    // "<UUID>.sqlite.damaged-<stamp>", so a fresh one can be made in its place.
    // Answers the new path of the file; throws when it cannot be moved.
    static std::filesystem::path setAsideDamaged(const UUID& of, const std::filesystem::path& nextTo,
                                                 const std::string& stamp);
    static std::filesystem::path file(const UUID& of, const std::filesystem::path& nextTo);

    // Newest first. A row that does not read (or a split whose layout does not
    // decode) is left out together with the member rows of its split and told to
    // `onSkippedRow`; the rest still loads. Splits whose members do not match
    // their layout are left out silently.
    std::vector<ArchivedItem> loadArchive(const RowProblemHandler& onSkippedRow = {}) const;
    // Writes the item's rows over any earlier rows of the same IDs.
    void save(const ArchivedItem& item) const;
    // Saves each item as `save` does, all in one transaction: an item that fails
    // is taken back alone and the others are still written. Answers, by index,
    // the error of each item that was not written (null for those that were).
    std::vector<std::exception_ptr> saveEach(const std::vector<ArchivedItem>& items) const;
    // Deletes the archived tabs and splits (with their member tabs) of these IDs.
    void deleteArchivedItems(const std::vector<UUID>& ids) const;

    // Rows that do not read (NULL, not a number, not finite) are skipped and told to `onSkippedRow`.
    std::map<std::string, double> loadPageZooms(const RowProblemHandler& onSkippedRow = {}) const;
    // No zoom deletes the site's row.
    void savePageZoom(std::optional<double> zoom, const std::string& of) const;

    // Rows with a permission or decision text this version does not know are
    // skipped; rows that do not read at all are skipped and told to `onSkippedRow`.
    std::map<std::string, std::map<SitePermission, PermissionDecision>> loadSitePermissions(
        const RowProblemHandler& onSkippedRow = {}) const;
    // No decision deletes the site's rows of those permissions.
    void saveSitePermissions(std::optional<PermissionDecision> decision, const std::set<SitePermission>& permissions,
                             const std::string& of) const;

    // A new address gets an entry with an empty title and one visit; a known one
    // gets one more visit and `at` as its last visit. The title stays.
    void recordVisit(const URL& to, Date at) const;
    // Does nothing for an address that has no entry.
    void setHistoryTitle(const std::string& title, const URL& of) const;
    // Asynchronous: reads on the database's worker, delivers on the calling thread's GLib main context.
    // A query without a pattern delivers an empty list without reading. With an
    // owner, nothing is delivered once it is gone.
    void searchHistory(const std::string& query, int limit, Date now,
                       std::function<void(ReadResult<std::vector<HistoryEntry>>)> completion,
                       Lifetime::Observer owner = {}) const;
    // The same search, synchronously (benchmarks and tests).
    std::vector<HistoryEntry> searchHistoryNow(const std::string& query, int limit, Date now) const;
    // The prefix pattern for a query, absent when there is none.
    static std::optional<std::string> historyPattern(const std::string& query);

    const Database& queue() const;

private:
    explicit ProfileDatabase(Database queue) : queue_(std::move(queue)) {}

    Database queue_;
};

}  // namespace korvalin
