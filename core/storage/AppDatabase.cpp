#include "storage/AppDatabase.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include "base/Error.h"
#include "model/SpaceColor.h"
#include "model/SplitLayout.h"
#include "storage/Connection.h"
#include "storage/Migrator.h"
#include "storage/StoredRow.h"

namespace korvalin {

namespace {

// MARK: Records

// Each table is read and written through one record whose fields are its
// columns; `columns` lists them in the order of `values()`, `id` first.

struct ProfileRecord {
    static constexpr std::string_view table = "profile";
    static constexpr std::array<std::string_view, 3> columns{"id", "name", "isDefault"};

    UUID id;
    std::string name;
    bool isDefault = false;

    static ProfileRecord make(const Profile& profile) { return {profile.id, profile.name, profile.isDefault}; }
    static ProfileRecord read(const FieldReader& row) {
        return {row.uuid("id"), row.text("name"), row.boolean("isDefault")};
    }
    Values values() const { return {id, name, isDefault}; }
    Profile profile() const { return Profile{id, name, isDefault}; }
};

struct ExtensionRecord {
    static constexpr std::string_view table = "extension";
    static constexpr std::array<std::string_view, 7> columns{
        "id", "profileID", "name", "isPinned", "allowed", "refused", "chromeWebStoreID"};

    UUID id;
    UUID profileID;
    std::string name;
    bool isPinned = true;
    std::set<Extension::Permission> allowed;
    std::set<Extension::Permission> refused;
    std::optional<std::string> chromeWebStoreID;

    static ExtensionRecord make(const Extension& extension, const UUID& profileID) {
        return {extension.id,
                profileID,
                extension.name,
                extension.isPinned,
                extension.allowed,
                extension.refused,
                extension.chromeWebStoreID};
    }
    static ExtensionRecord read(const FieldReader& row) {
        return {row.uuid("id"),
                row.uuid("profileID"),
                row.text("name"),
                row.boolean("isPinned"),
                permissions(row, "allowed"),
                permissions(row, "refused"),
                row.optionalText("chromeWebStoreID")};
    }
    Values values() const {
        return {id,
                profileID,
                name,
                isPinned,
                Extension::Permission::jsonText(allowed),
                Extension::Permission::jsonText(refused),
                chromeWebStoreID};
    }
    Extension extension() const { return Extension{id, name, isPinned, allowed, refused, chromeWebStoreID}; }

private:
    static std::set<Extension::Permission> permissions(const FieldReader& row, std::string_view column) {
        std::string text = row.text(column);
        try {
            return Extension::Permission::setFromJSONText(text);
        } catch (const DecodingError&) {
            throw FieldReader::unreadable(column, "is not a permission set");
        }
    }
};

struct SpaceRecord {
    static constexpr std::string_view table = "space";
    static constexpr std::array<std::string_view, 9> columns{
        "id", "name", "emoji", "color", "profileID", "visibleItemID", "archivePeriod", "position", "isActive"};

    UUID id;
    std::string name;
    std::optional<std::string> emoji;
    std::string color;
    UUID profileID;
    std::optional<UUID> visibleItemID;
    double archivePeriod = Space::defaultArchivePeriod;
    std::int64_t position = 0;
    bool isActive = false;

    static SpaceRecord make(const Space& space, std::int64_t position, bool isActive) {
        return {space.id,        space.name,          space.emoji,         std::string(rawValue(space.color)),
                space.profileID, space.visibleItemID, space.archivePeriod, position,
                isActive};
    }
    static SpaceRecord read(const FieldReader& row) {
        SpaceRecord record{row.uuid("id"),
                           row.text("name"),
                           row.optionalText("emoji"),
                           // An unknown colour loads as blue, so it need not be text either.
                           {},
                           row.uuid("profileID"),
                           {},
                           row.real("archivePeriod"),
                           row.integer("position"),
                           row.boolean("isActive")};
        try {
            record.color = row.optionalText("color").value_or("");
        } catch (const UnreadableColumn&) {
        }
        // The load drops a visible item that names nothing it knows; one that does
        // not even read is dropped the same way rather than losing the whole Space.
        try {
            record.visibleItemID = row.optionalUUID("visibleItemID");
        } catch (const UnreadableColumn&) {
        }
        return record;
    }
    Values values() const {
        return {id, name, emoji, color, profileID, visibleItemID, archivePeriod, position, isActive};
    }
};

struct SplitRecord {
    static constexpr std::string_view table = "split";
    static constexpr std::array<std::string_view, 6> columns{"id",       "spaceID", "position",
                                                             "isPinned", "layout",  "focusedTabID"};

    UUID id;
    UUID spaceID;
    std::int64_t position = 0;
    bool isPinned = false;
    std::string layout;
    UUID focusedTabID;

    // Throws when the layout cannot be written (a size that is not finite).
    static SplitRecord make(const Split& split, const UUID& spaceID, std::int64_t position, bool isPinned) {
        return {split.id, spaceID, position, isPinned, split.layout.jsonText(), split.focusedTabID};
    }
    static SplitRecord read(const FieldReader& row) {
        return {row.uuid("id"),          row.uuid("spaceID"), row.integer("position"),
                row.boolean("isPinned"), row.text("layout"),  row.uuid("focusedTabID")};
    }
    Values values() const { return {id, spaceID, position, isPinned, layout, focusedTabID}; }

    // Throws DecodingError when the layout text is not a layout.
    Split split(std::vector<Tab> members) const {
        return Split{id, std::move(members), SplitLayout::fromJSONText(layout), focusedTabID};
    }
};

struct TabRecord {
    static constexpr std::string_view table = "tab";
    static constexpr std::array<std::string_view, 10> columns{
        "id", "spaceID", "position", "url", "pageTitle", "faviconURL", "homeURL", "idleSince", "reminder", "splitID"};

    UUID id;
    UUID spaceID;
    std::int64_t position = 0;
    URL url;
    std::string pageTitle;
    std::optional<URL> faviconURL;
    std::optional<URL> homeURL;
    std::optional<Date> idleSince;
    std::optional<Date> reminder;
    std::optional<UUID> splitID;

    static TabRecord make(const Tab& tab, const UUID& spaceID, std::int64_t position, std::optional<UUID> splitID) {
        return {tab.id,         spaceID,     position,      tab.url,      tab.pageTitle,
                tab.faviconURL, tab.homeURL, tab.idleSince, tab.reminder, splitID};
    }
    static TabRecord read(const FieldReader& row) {
        return {row.uuid("id"),
                row.uuid("spaceID"),
                row.integer("position"),
                row.url("url"),
                row.text("pageTitle"),
                row.optionalURL("faviconURL"),
                row.optionalURL("homeURL"),
                row.optionalDate("idleSince"),
                row.optionalDate("reminder"),
                row.optionalUUID("splitID")};
    }
    Values values() const {
        return {id,     spaceID, position, url, pageTitle, faviconURL, homeURL, seconds(idleSince), seconds(reminder),
                splitID};
    }
    // Tabs of Spaces do not keep whether they have shown an unread count.
    Tab tab() const { return Tab{id, url, pageTitle, faviconURL, homeURL, idleSince, reminder, false}; }

    static std::optional<double> seconds(const std::optional<Date>& date) {
        if (!date) return std::nullopt;
        return date->secondsSinceReferenceDate;
    }
};

struct FavoriteRecord {
    static constexpr std::string_view table = "favorite";
    static constexpr std::array<std::string_view, 10> columns{
        "id",         "profileID", "position",  "url",      "pageTitle",
        "faviconURL", "homeURL",   "idleSince", "reminder", "hasShownUnreadCount"};

    UUID id;
    UUID profileID;
    std::int64_t position = 0;
    URL url;
    std::string pageTitle;
    std::optional<URL> faviconURL;
    URL homeURL;
    std::optional<Date> idleSince;
    std::optional<Date> reminder;
    bool hasShownUnreadCount = false;

    // A favorite always has a home; one without stays where it is now.
    static FavoriteRecord make(const Tab& tab, const UUID& profileID, std::int64_t position) {
        return {tab.id,
                profileID,
                position,
                tab.url,
                tab.pageTitle,
                tab.faviconURL,
                tab.homeURL.value_or(tab.url),
                tab.idleSince,
                tab.reminder,
                tab.hasShownUnreadCount};
    }
    static FavoriteRecord read(const FieldReader& row) {
        return {row.uuid("id"),
                row.uuid("profileID"),
                row.integer("position"),
                row.url("url"),
                row.text("pageTitle"),
                row.optionalURL("faviconURL"),
                row.url("homeURL"),
                row.optionalDate("idleSince"),
                row.optionalDate("reminder"),
                row.boolean("hasShownUnreadCount")};
    }
    Values values() const {
        return {id,
                profileID,
                position,
                url,
                pageTitle,
                faviconURL,
                homeURL,
                TabRecord::seconds(idleSince),
                TabRecord::seconds(reminder),
                hasShownUnreadCount};
    }
    Tab tab() const { return Tab{id, url, pageTitle, faviconURL, homeURL, idleSince, reminder, hasShownUnreadCount}; }
};

// MARK: Statements

template <class Record>
std::string columnList() {
    std::string list;
    for (std::string_view column : Record::columns) {
        if (!list.empty()) list += ", ";
        list += quoted(column);
    }
    return list;
}

// The rowid comes first so that a row whose ID does not read can still be named.
template <class Record>
std::string selectSQL(std::string_view orderBy = {}) {
    std::string sql = "SELECT rowid, " + columnList<Record>() + " FROM " + quoted(Record::table);
    if (!orderBy.empty()) sql += " ORDER BY " + std::string(orderBy);
    return sql;
}

template <class Record>
std::string insertSQL() {
    return insertStatement(Record::table, Record::columns);
}

template <class Record>
void insert(Connection& db, const Record& record) {
    static const std::string sql = insertSQL<Record>();
    db.execute(sql, record.values());
}

// Updates the row of the ID that comes first in `values`, or inserts it.
template <class Record>
void upsertValues(Connection& db, const Values& values) {
    static const std::string update = updateStatement(Record::table, Record::columns);
    static const std::string insert = insertSQL<Record>();
    upsertRow(db, update, insert, values);
}

template <class Record>
void upsert(Connection& db, const Record& record) {
    upsertValues<Record>(db, record.values());
}

void deleteRows(Connection& db, std::string_view table, std::string_view column, const UUID& id) {
    db.execute("DELETE FROM " + quoted(table) + " WHERE " + quoted(column) + " = ?", id);
}

// MARK: Loading

// Reads every row of a query into records; a row that does not read is told to
// `problems` and left out. So is a row whose ID an earlier row already has (one
// stored as a blob, one as text): two items with one ID could never be saved.
// With `skippedIn`, the Spaces that skipped rows name (where that column reads)
// are added to it.
template <class Record>
std::vector<Record> readRecords(Connection& db, const std::string& sql, std::vector<std::string>& problems,
                                std::set<UUID>* skippedIn = nullptr) {
    std::vector<Record> records;
    std::set<UUID> seen;
    auto noteSpace = [&](const FieldReader& reader) {
        if (!skippedIn) return;
        try {
            skippedIn->insert(reader.uuid("spaceID"));
        } catch (const UnreadableColumn&) {
        }
    };
    db.query(sql, {}, [&](const Row& row) {
        FieldReader reader(row);
        try {
            Record record = Record::read(reader);
            if (!seen.insert(record.id).second) {
                problems.push_back(skippedRow(Record::table, "with rowid " + std::to_string(row.get<std::int64_t>(0)),
                                              "", "its ID " + record.id.string() + " is an earlier row's"));
                noteSpace(reader);
                return;
            }
            records.push_back(std::move(record));
        } catch (const UnreadableColumn& problem) {
            problems.push_back(skippedRow(Record::table, reader.rowName(), "", problem.reason));
            noteSpace(reader);
        }
    });
    return records;
}

std::string rowName(std::string_view table, const UUID& id) {
    return "the " + quoted(table) + " row " + id.string();
}

// One item of a Space as read, before the Space's items are sorted.
struct Entry {
    std::int64_t position;
    bool isPinned;
    SidebarItem item;
};

// Why a split cannot enter the state as it is stored; absent when it can.
std::optional<std::string> brokenSplit(const Split& split) {
    if (split.tabs.size() < 2) return "it has fewer than two member tabs";
    std::vector<UUID> members;
    for (const Tab& tab : split.tabs) members.push_back(tab.id);
    if (split.layout.tabIDs() != members) return "its layout does not name exactly its member tabs";
    if (std::find(members.begin(), members.end(), split.focusedTabID) == members.end()) {
        return "its focused tab is not one of its members";
    }
    return std::nullopt;
}

AppDatabase::Loaded loadState(Connection& db, std::vector<std::string>& problems) {
    AppDatabase::Loaded loaded;

    std::size_t problemsBefore = problems.size();
    for (const auto& record : readRecords<ProfileRecord>(db, selectSQL<ProfileRecord>("rowid"), problems)) {
        loaded.profiles.push_back(record.profile());
    }
    loaded.allProfilesRead = problems.size() == problemsBefore;

    std::map<UUID, std::vector<Tab>> favorites;
    for (const auto& record :
         readRecords<FavoriteRecord>(db, selectSQL<FavoriteRecord>(quoted("position")), problems)) {
        favorites[record.profileID].push_back(record.tab());
    }

    std::map<UUID, std::vector<Entry>> entries;  // by Space ID
    std::map<UUID, std::vector<Tab>> members;    // by split ID, in position order
    std::map<UUID, std::set<UUID>> memberSpaces;  // the Spaces that the member rows of each split name
    std::set<UUID>& unmatched = loaded.spacesWithUnloadedRows;
    for (const auto& record :
         readRecords<TabRecord>(db, selectSQL<TabRecord>(quoted("position")), problems, &unmatched)) {
        if (record.splitID) {
            members[*record.splitID].push_back(record.tab());
            memberSpaces[*record.splitID].insert(record.spaceID);
        } else {
            Tab tab = record.tab();
            bool isPinned = tab.isPinned();
            entries[record.spaceID].push_back(Entry{record.position, isPinned, SidebarItem::tab(std::move(tab))});
        }
    }

    // A dissolved split that was the visible item passes that to its focused tab.
    std::map<UUID, UUID> visibleAfterDissolving;
    for (const auto& record : readRecords<SplitRecord>(db, selectSQL<SplitRecord>(), problems, &unmatched)) {
        auto found = members.find(record.id);
        std::vector<Tab> tabs = found == members.end() ? std::vector<Tab>() : found->second;
        Split split;
        try {
            split = record.split(tabs);
        } catch (const DecodingError&) {
            problems.push_back("Skipped " + rowName(SplitRecord::table, record.id) + " and its " +
                               std::to_string(tabs.size()) + " member tab rows: " + quoted("layout") +
                               " is not a split layout");
            unmatched.insert(record.spaceID);
            continue;
        }
        auto& list = entries[record.spaceID];
        // Member rows are taken whatever Space they name; those that name another
        // must be rewritten with the split's Space before that one is saved again.
        if (auto named = memberSpaces.find(record.id); named != memberSpaces.end()) {
            for (const UUID& spaceID : named->second) {
                if (spaceID != record.spaceID) loaded.spacesToRewrite.insert(record.spaceID);
            }
        }
        if (auto reason = brokenSplit(split)) {
            problems.push_back("Dissolved " + rowName(SplitRecord::table, record.id) + " into lone tabs: " + *reason);
            unmatched.insert(record.spaceID);
            for (Tab tab : split.tabs) {
                tab.homeURL = record.isPinned ? std::optional<URL>(tab.url) : std::nullopt;
                list.push_back(Entry{record.position, record.isPinned, SidebarItem::tab(std::move(tab))});
            }
            visibleAfterDissolving.emplace(split.id, split.focusedTabID);
        } else {
            list.push_back(Entry{record.position, record.isPinned, SidebarItem::split(std::move(split))});
        }
    }

    auto spaceRecords = readRecords<SpaceRecord>(db, selectSQL<SpaceRecord>(quoted("position")), problems);
    if (spaceRecords.empty()) return loaded;

    BrowserState state;
    std::optional<UUID> activeSpaceID;
    for (const auto& record : spaceRecords) {
        Space space{.id = record.id,
                    .name = record.name,
                    .emoji = record.emoji,
                    .color = spaceColorFromRaw(record.color).value_or(SpaceColor::blue),
                    .profileID = record.profileID,
                    .archivePeriod = record.archivePeriod};
        if (auto found = entries.find(record.id); found != entries.end()) {
            auto& list = found->second;
            std::stable_sort(list.begin(), list.end(),
                             [](const Entry& a, const Entry& b) { return a.position < b.position; });
            for (Entry& entry : list) {
                (entry.isPinned ? space.pinnedItems : space.unpinnedItems).push_back(std::move(entry.item));
            }
        }

        std::optional<UUID> visible = record.visibleItemID;
        if (visible) {
            if (auto passed = visibleAfterDissolving.find(*visible); passed != visibleAfterDissolving.end()) {
                visible = passed->second;
            }
        }
        auto isItem = [&](const std::vector<SidebarItem>& items) {
            return std::any_of(items.begin(), items.end(),
                               [&](const SidebarItem& item) { return item.id() == *visible; });
        };
        auto isFavorite = [&] {
            auto found = favorites.find(record.profileID);
            if (found == favorites.end()) return false;
            return std::any_of(found->second.begin(), found->second.end(),
                               [&](const Tab& tab) { return tab.id == *visible; });
        };
        if (visible && (isItem(space.pinnedItems) || isItem(space.unpinnedItems) || isFavorite())) {
            space.visibleItemID = visible;
        }

        if (record.isActive && !activeSpaceID) activeSpaceID = record.id;
        state.spaces.push_back(std::move(space));
    }
    state.activeSpaceID = activeSpaceID.value_or(spaceRecords.front().id);
    state.favorites = std::move(favorites);
    loaded.state = std::move(state);
    return loaded;
}

// MARK: Saving

// Inserts the tab and split rows of one Space whose old rows are gone.
// Deletes the split rows of a Space that are not among its splits any more.
// Splits that stay keep their rows and are updated in place: deleting a split
// row makes SQLite look for its member tab rows, and with no index on the
// split column of the tab table that is a scan of every tab of every Space.
void deleteSplitsLeaving(Connection& db, const Space& space) {
    std::set<UUID> staying;
    for (const auto* items : {&space.pinnedItems, &space.unpinnedItems}) {
        for (const SidebarItem& item : *items)
            if (item.asSplit()) staying.insert(item.id());
    }
    // Rows go by rowid: an ID that is NULL or not in its stored form names no
    // split that stays, and its row must still go.
    std::vector<std::int64_t> leaving;
    db.query(R"(SELECT rowid, "id" FROM "split" WHERE "spaceID" = ?)", {space.id}, [&](const Row& row) {
        Value id = row.get<Value>(1);
        const Blob* bytes = std::get_if<Blob>(&id.storage());
        std::optional<UUID> uuid = bytes ? UUID::fromBytes(bytes->data(), bytes->size()) : std::nullopt;
        if (!uuid || !staying.contains(*uuid)) leaving.push_back(row.get<std::int64_t>(0));
    });
    for (std::int64_t rowid : leaving) db.execute(R"(DELETE FROM "split" WHERE rowid = ?)", rowid);
}

// The tab and split rows of one Space's items, by ID, as they are written.
struct ItemRows {
    struct TabRow {
        Values values;
        bool isMember = false;
    };
    std::map<UUID, Values> splits;
    std::map<UUID, TabRow> tabs;
};

// Throws when a split's layout cannot be written.
ItemRows itemRows(const Space& of) {
    ItemRows rows;
    std::int64_t position = 0;
    for (bool isPinned : {true, false}) {
        for (const SidebarItem& item : isPinned ? of.pinnedItems : of.unpinnedItems) {
            if (const Tab* tab = item.asTab()) {
                rows.tabs.emplace(tab->id, ItemRows::TabRow{TabRecord::make(*tab, of.id, position, std::nullopt).values()});
            } else if (const Split* split = item.asSplit()) {
                rows.splits.emplace(split->id, SplitRecord::make(*split, of.id, position, isPinned).values());
                for (std::size_t index = 0; index < split->tabs.size(); ++index) {
                    const Tab& member = split->tabs[index];
                    auto record = TabRecord::make(member, of.id, static_cast<std::int64_t>(index), split->id);
                    rows.tabs.emplace(member.id, ItemRows::TabRow{record.values(), true});
                }
            }
            ++position;
        }
    }
    return rows;
}

// Deletes, by ID, the rows of `before` that `now` no longer has. A split's
// member rows go with its row.
void deleteRowsLeaving(Connection& db, const ItemRows& before, const ItemRows& now) {
    for (const auto& [id, values] : before.splits) {
        if (!now.splits.contains(id)) deleteRows(db, SplitRecord::table, "id", id);
    }
    for (const auto& [id, row] : before.tabs) {
        if (!now.tabs.contains(id)) deleteRows(db, TabRecord::table, "id", id);
    }
}

// Writes the rows of `now` that differ from `before` (every row without it).
// Splits go first, so their member rows find them.
void writeRows(Connection& db, const ItemRows& now, const ItemRows* before) {
    static const std::string updateTab = updateStatement(TabRecord::table, TabRecord::columns);
    static const std::string insertTab = insertSQL<TabRecord>();
    // A split's member rows may still stand under another Space (they are read
    // whatever Space they name); replacing them by ID keeps the save from failing.
    static const std::string replaceMember = "INSERT OR REPLACE" + insertTab.substr(std::string_view("INSERT").size());

    for (const auto& [id, values] : now.splits) {
        if (before) {
            auto old = before->splits.find(id);
            if (old != before->splits.end() && old->second == values) continue;
        }
        upsertValues<SplitRecord>(db, values);
    }
    for (const auto& [id, row] : now.tabs) {
        const std::string& insert = row.isMember ? replaceMember : insertTab;
        const ItemRows::TabRow* old = nullptr;
        if (before) {
            auto found = before->tabs.find(id);
            if (found != before->tabs.end()) old = &found->second;
        }
        if (old && old->values == row.values) continue;
        // A row that was there may be gone with its split's row.
        if (old) {
            upsertRow(db, updateTab, insert, row.values);
        } else {
            db.execute(insert, row.values);
        }
    }
}

}  // namespace

// MARK: AppDatabase

AppDatabase AppDatabase::open(const std::filesystem::path& file) {
    if (file.has_parent_path()) {
        std::error_code error;
        std::filesystem::create_directories(file.parent_path(), error);
        if (error) throw Error(error.message());
    }
    Database queue = Database::open(file.string());
    migrator().migrate(queue);
    queue.checkWritable();
    return AppDatabase(std::move(queue));
}

AppDatabase AppDatabase::inMemory() {
    Database queue = Database::inMemory();
    migrator().migrate(queue);
    return AppDatabase(std::move(queue));
}

AppDatabase::Loaded AppDatabase::load(const RowProblemHandler& onSkippedRow) const {
    std::vector<std::string> problems;
    Loaded loaded = queue_.read([&](Connection& db) { return loadState(db, problems); });
    // Told after the read, so the handler may use the database.
    report(problems, onSkippedRow);
    return loaded;
}

std::map<UUID, std::vector<Extension>> AppDatabase::loadExtensions(const RowProblemHandler& onSkippedRow) const {
    std::vector<std::string> problems;
    auto extensions = queue_.read([&](Connection& db) {
        std::map<UUID, std::vector<Extension>> byProfile;
        for (const auto& record : readRecords<ExtensionRecord>(db, selectSQL<ExtensionRecord>("rowid"), problems)) {
            byProfile[record.profileID].push_back(record.extension());
        }
        return byProfile;
    });
    report(problems, onSkippedRow);
    return extensions;
}

std::set<UUID> AppDatabase::save(const BrowserState& state, const std::optional<BrowserState>& replacing,
                                 const std::set<UUID>& clearingWhole) const {
    auto spaceRow = [](const BrowserState& of, std::size_t index) {
        const Space& space = of.spaces[index];
        return SpaceRecord::make(space, static_cast<std::int64_t>(index), space.id == of.activeSpaceID).values();
    };
    return queue_.write([&](Connection& db) {
        std::map<UUID, std::pair<const Space*, Values>> previous;
        if (replacing) {
            std::set<UUID> kept;
            for (const Space& space : state.spaces) kept.insert(space.id);
            for (std::size_t index = 0; index < replacing->spaces.size(); ++index) {
                const Space& space = replacing->spaces[index];
                previous.emplace(space.id, std::pair(&space, spaceRow(*replacing, index)));
                // Its tab and split rows go with it.
                if (!kept.contains(space.id)) deleteRows(db, SpaceRecord::table, "id", space.id);
            }
        }

        // Only Space rows and items that changed are written. All old item rows
        // go before any is written, so an item that moved between Spaces never
        // meets its old row.
        struct Rewrite {
            std::optional<ItemRows> before;
            ItemRows now;
        };
        std::vector<Rewrite> rewrites;
        std::set<UUID> written;
        for (std::size_t index = 0; index < state.spaces.size(); ++index) {
            const Space& space = state.spaces[index];
            Values row = spaceRow(state, index);
            auto before = previous.find(space.id);
            if (before == previous.end() || before->second.second != row) upsertValues<SpaceRecord>(db, row);
            if (before != previous.end() && *before->second.first == space) continue;
            written.insert(space.id);
            if (before != previous.end() && !clearingWhole.contains(space.id)) {
                Rewrite rewrite{itemRows(*before->second.first), itemRows(space)};
                deleteRowsLeaving(db, *rewrite.before, rewrite.now);
                rewrites.push_back(std::move(rewrite));
            } else {
                deleteRows(db, TabRecord::table, "spaceID", space.id);
                deleteSplitsLeaving(db, space);
                rewrites.push_back(Rewrite{std::nullopt, itemRows(space)});
            }
        }
        for (const Rewrite& rewrite : rewrites) writeRows(db, rewrite.now, rewrite.before ? &*rewrite.before : nullptr);

        for (const auto& [profileID, tabs] : state.favorites) {
            if (replacing) {
                auto before = replacing->favorites.find(profileID);
                if (before != replacing->favorites.end() && before->second == tabs) continue;
            }
            deleteRows(db, FavoriteRecord::table, "profileID", profileID);
            for (std::size_t index = 0; index < tabs.size(); ++index) {
                insert(db, FavoriteRecord::make(tabs[index], profileID, static_cast<std::int64_t>(index)));
            }
        }
        return written;
    });
}

void AppDatabase::save(const Profile& profile) const {
    queue_.write([&](Connection& db) { upsert(db, ProfileRecord::make(profile)); });
}

void AppDatabase::deleteProfile(const Profile& profile) const {
    queue_.write([&](Connection& db) { deleteRows(db, ProfileRecord::table, "id", profile.id); });
}

void AppDatabase::save(const Extension& extension, const UUID& of) const {
    queue_.write([&](Connection& db) { upsert(db, ExtensionRecord::make(extension, of)); });
}

void AppDatabase::deleteExtension(const UUID& id) const {
    queue_.write([&](Connection& db) { deleteRows(db, ExtensionRecord::table, "id", id); });
}

}  // namespace korvalin
