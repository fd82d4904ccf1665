#include "storage/AppDatabase.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <limits>
#include <set>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include "base/AsciiCase.h"
#include "base/Error.h"
#include "model/SpaceColor.h"
#include "model/SplitLayout.h"
#include "storage/AppDatabaseMigrations.h"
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
    static constexpr std::string_view spaceColumn = "id";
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
    static constexpr std::string_view spaceColumn = "spaceID";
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
    static constexpr std::string_view spaceColumn = "spaceID";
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

// The text forms an ID may stand in besides its 16 bytes (a row written by
// hand or by another program): upper and lower case.
Values textForms(const UUID& id) {
    std::string text = id.string();
    return {text, asciiLowercase(text)};
}

// Deletes the rows whose column holds the ID in any of its stored forms.
void deleteRows(Connection& db, std::string_view table, std::string_view column, const UUID& id) {
    Values forms = textForms(id);
    forms.insert(forms.begin(), Value(id));
    db.execute("DELETE FROM " + quoted(table) + " WHERE " + quoted(column) + " IN (?, ?, ?)", forms);
}

// Once the row of `id` stands in its 16 bytes, a twin that holds the ID as text
// goes, and the rows that name that twin (`children`: table and column) name the
// row itself instead, so none of them goes with it. The index answers the
// question whether there is a twin; the children are searched only when there is.
void replaceTextTwin(Connection& db, std::string_view table, const UUID& id,
                     std::initializer_list<std::pair<std::string_view, std::string_view>> children) {
    Values forms = textForms(id);
    if (!db.queryValue<bool>("SELECT EXISTS (SELECT 1 FROM " + quoted(table) + " WHERE \"id\" IN (?, ?))", forms)
             .value_or(false)) {
        return;
    }
    for (const auto& [child, column] : children) {
        Values values = forms;
        values.insert(values.begin(), Value(id));
        db.execute("UPDATE " + quoted(child) + " SET " + quoted(column) + " = ? WHERE " + quoted(column) + " IN (?, ?)",
                   values);
    }
    db.execute("DELETE FROM " + quoted(table) + " WHERE \"id\" IN (?, ?)", forms);
}

void upsertSpace(Connection& db, const Values& values, const UUID& id) {
    upsertValues<SpaceRecord>(db, values);
    replaceTextTwin(db, SpaceRecord::table, id, {{TabRecord::table, "spaceID"}, {SplitRecord::table, "spaceID"}});
}

void upsertSplit(Connection& db, const Values& values, const UUID& id) {
    upsertValues<SplitRecord>(db, values);
    replaceTextTwin(db, SplitRecord::table, id, {{TabRecord::table, "splitID"}});
}

// Writes an item row in the place of every row that holds its ID, whatever its
// form or Space: a stray twin never makes the insert fail.
template <class Record>
void replaceItemRow(Connection& db, const Values& values, const UUID& id) {
    static const std::string sql = insertSQL<Record>();
    deleteRows(db, Record::table, "id", id);
    db.execute(sql, values);
}

// MARK: Loading

// What a read left out or found stored in another form than the one written.
struct ReadNotes {
    // Spaces whose rows must all be written again when the Space is next saved:
    // rows of theirs were left out, or hold an ID in its text form.
    std::set<UUID>* spacesToWriteWhole = nullptr;
    // The IDs of rows that were left out, where the ID reads.
    std::set<UUID> skippedIDs;
};

// Reads every row of a query into records; a row that does not read is told to
// `problems` and left out. So is a row whose ID an earlier row already has (one
// stored as a blob, one as text): two items with one ID could never be saved.
template <class Record>
std::vector<Record> readRecords(Connection& db, const std::string& sql, std::vector<std::string>& problems,
                                ReadNotes* notes = nullptr) {
    std::vector<Record> records;
    std::set<UUID> seen;
    auto noteSpace = [&](const FieldReader& reader) {
        if constexpr (requires { Record::spaceColumn; }) {
            if (!notes || !notes->spacesToWriteWhole) return;
            try {
                notes->spacesToWriteWhole->insert(reader.uuid(Record::spaceColumn));
            } catch (const UnreadableColumn&) {
            }
        }
    };
    auto noteSkipped = [&](const FieldReader& reader) {
        noteSpace(reader);
        if (!notes) return;
        try {
            notes->skippedIDs.insert(reader.uuid("id"));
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
            if (reader.readUUIDText()) noteSpace(reader);
            records.push_back(std::move(record));
        } catch (const UnreadableColumn& problem) {
            problems.push_back(skippedRow(Record::table, reader.rowName(), "", problem.reason));
            noteSkipped(reader);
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
    struct Member {
        Tab tab;
        UUID spaceID;
    };
    std::map<UUID, std::vector<Member>> members;  // by split ID, in position order
    ReadNotes tabNotes{&loaded.spacesWithUnloadedRows, {}};
    for (const auto& record :
         readRecords<TabRecord>(db, selectSQL<TabRecord>(quoted("position")), problems, &tabNotes)) {
        if (record.splitID) {
            members[*record.splitID].push_back(Member{record.tab(), record.spaceID});
        } else {
            Tab tab = record.tab();
            bool isPinned = tab.isPinned();
            entries[record.spaceID].push_back(Entry{record.position, isPinned, SidebarItem::tab(std::move(tab))});
        }
    }

    // A split that cannot enter the state leaves its members as lone tabs in its
    // place, in the section it stood in.
    auto dissolve = [&](const UUID& spaceID, std::int64_t position, bool isPinned, const std::vector<Tab>& tabs) {
        loaded.spacesWithUnloadedRows.insert(spaceID);
        auto& list = entries[spaceID];
        for (Tab tab : tabs) {
            tab.homeURL = isPinned ? std::optional<URL>(tab.url) : std::nullopt;
            list.push_back(Entry{position, isPinned, SidebarItem::tab(std::move(tab))});
        }
    };

    // A dissolved split that was the visible item passes that to its focused tab.
    std::map<UUID, UUID> visibleAfterDissolving;
    ReadNotes splitNotes{&loaded.spacesWithUnloadedRows, {}};
    std::set<UUID> splitsRead;
    for (const auto& record : readRecords<SplitRecord>(db, selectSQL<SplitRecord>(), problems, &splitNotes)) {
        splitsRead.insert(record.id);
        std::vector<Tab> tabs;
        bool elsewhere = false;
        if (auto found = members.find(record.id); found != members.end()) {
            for (const Member& member : found->second) {
                tabs.push_back(member.tab);
                elsewhere = elsewhere || member.spaceID != record.spaceID;
            }
        }
        // Member rows are taken whatever Space they name; those that name another
        // are written under the split's Space when it is next saved.
        if (elsewhere) {
            problems.push_back("The member tab rows of " + rowName(SplitRecord::table, record.id) +
                               " stand under another Space; they move with its next save");
            loaded.spacesWithUnloadedRows.insert(record.spaceID);
        }
        std::optional<std::string> reason;
        Split split;
        try {
            split = record.split(tabs);
            reason = brokenSplit(split);
        } catch (const DecodingError&) {
            reason = quoted("layout") + " is not a split layout";
        }
        if (reason) {
            problems.push_back("Dissolved " + rowName(SplitRecord::table, record.id) + " into its " +
                               std::to_string(tabs.size()) + " member tabs: " + *reason);
            dissolve(record.spaceID, record.position, record.isPinned, tabs);
            visibleAfterDissolving.emplace(record.id, record.focusedTabID);
        } else {
            entries[record.spaceID].push_back(
                Entry{record.position, record.isPinned, SidebarItem::split(std::move(split))});
        }
    }
    // The members of a split row that did not read stay, as lone tabs at the end
    // of the Space they name; only a split that is not stored at all loses them.
    for (const UUID& id : splitNotes.skippedIDs) {
        auto found = members.find(id);
        if (found == members.end() || splitsRead.contains(id)) continue;
        problems.push_back("Took the " + std::to_string(found->second.size()) + " member tab rows of " +
                           rowName(SplitRecord::table, id) + " as lone tabs");
        for (const Member& member : found->second) {
            Tab tab = member.tab;
            bool isPinned = tab.isPinned();
            loaded.spacesWithUnloadedRows.insert(member.spaceID);
            entries[member.spaceID].push_back(
                Entry{std::numeric_limits<std::int64_t>::max(), isPinned, SidebarItem::tab(std::move(tab))});
        }
    }

    ReadNotes spaceNotes{&loaded.spacesWithUnloadedRows, {}};
    auto spaceRecords = readRecords<SpaceRecord>(db, selectSQL<SpaceRecord>(quoted("position")), problems, &spaceNotes);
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
        auto isItem = [&](const ItemList& items) {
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

// Deletes the split rows of a Space that are not among its splits any more,
// the rows that do not read among them. Their member rows are let go first,
// so a member row that did not read is not deleted with them.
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
    Values spaceForms = textForms(space.id);
    spaceForms.insert(spaceForms.begin(), Value(space.id));
    db.query(R"(SELECT rowid, "id" FROM "split" WHERE "spaceID" IN (?, ?, ?))", spaceForms, [&](const Row& row) {
        Value id = row.get<Value>(1);
        const Blob* bytes = std::get_if<Blob>(&id.storage());
        std::optional<UUID> uuid = bytes ? UUID::fromBytes(bytes->data(), bytes->size()) : std::nullopt;
        if (!uuid || !staying.contains(*uuid)) leaving.push_back(row.get<std::int64_t>(0));
    });
    for (std::int64_t rowid : leaving) {
        db.execute(R"(UPDATE "tab" SET "splitID" = NULL WHERE "splitID" = (SELECT "id" FROM "split" WHERE rowid = ?))",
                   rowid);
        db.execute(R"(DELETE FROM "split" WHERE rowid = ?)", rowid);
    }
}

// The tab and split rows of one Space's items, by ID, as they are written.
struct ItemRows {
    std::map<UUID, Values> splits;
    std::map<UUID, Values> tabs;
};

// Adds the rows of one item standing at `position` of a Space. Throws when a
// split's layout cannot be written.
void addItemRows(ItemRows& rows, const SidebarItem& item, const UUID& spaceID, std::int64_t position, bool isPinned) {
    if (const Tab* tab = item.asTab()) {
        rows.tabs.emplace(tab->id, TabRecord::make(*tab, spaceID, position, std::nullopt).values());
    } else if (const Split* split = item.asSplit()) {
        rows.splits.emplace(split->id, SplitRecord::make(*split, spaceID, position, isPinned).values());
        for (std::size_t index = 0; index < split->tabs.size(); ++index) {
            const Tab& member = split->tabs[index];
            auto record = TabRecord::make(member, spaceID, static_cast<std::int64_t>(index), split->id);
            rows.tabs.emplace(member.id, record.values());
        }
    }
}

// Calls `visit(item, position, isPinned)` for each item of a Space in stored order.
template <class Visit>
void forEachPlacedItem(const Space& space, Visit visit) {
    std::int64_t position = 0;
    for (bool isPinned : {true, false}) {
        for (const SidebarItem& item : isPinned ? space.pinnedItems : space.unpinnedItems) {
            visit(item, position++, isPinned);
        }
    }
}

// Throws when a split's layout cannot be written.
ItemRows itemRows(const Space& of) {
    ItemRows rows;
    forEachPlacedItem(of, [&](const SidebarItem& item, std::int64_t position, bool isPinned) {
        addItemRows(rows, item, of.id, position, isPinned);
    });
    return rows;
}

// The rows of the items that differ between two saves of one Space. An item
// equal to the one stored at its place, in the same section, has the same rows
// as before and is left out of both sides; every other item of either side is in.
struct ChangedItemRows {
    ItemRows before;
    ItemRows now;
};

ChangedItemRows changedItemRows(const Space& before, const Space& now) {
    auto placed = [&](std::int64_t position) -> std::pair<const SidebarItem*, bool> {
        auto index = static_cast<std::size_t>(position);
        if (index < before.pinnedItems.size()) return {&before.pinnedItems[index], true};
        index -= before.pinnedItems.size();
        if (index < before.unpinnedItems.size()) return {&before.unpinnedItems[index], false};
        return {nullptr, false};
    };
    ChangedItemRows changed;
    std::vector<bool> kept(before.pinnedItems.size() + before.unpinnedItems.size(), false);
    forEachPlacedItem(now, [&](const SidebarItem& item, std::int64_t position, bool isPinned) {
        auto [was, wasPinned] = placed(position);
        // A section shared with the last save holds the very same items.
        if (was && wasPinned == isPinned && (was == &item || *was == item)) {
            kept[static_cast<std::size_t>(position)] = true;
        } else {
            addItemRows(changed.now, item, now.id, position, isPinned);
        }
    });
    forEachPlacedItem(before, [&](const SidebarItem& item, std::int64_t position, bool isPinned) {
        if (!kept[static_cast<std::size_t>(position)]) addItemRows(changed.before, item, before.id, position, isPinned);
    });
    return changed;
}

// The IDs of every tab and split row of one Space, sorted and each once.
struct ItemIDs {
    std::vector<UUID> tabs;
    std::vector<UUID> splits;

    explicit ItemIDs(const Space& of) {
        forEachPlacedItem(of, [&](const SidebarItem& item, std::int64_t, bool) {
            if (const Tab* tab = item.asTab()) {
                tabs.push_back(tab->id);
            } else if (const Split* split = item.asSplit()) {
                splits.push_back(split->id);
                for (const Tab& member : split->tabs) tabs.push_back(member.id);
            }
        });
        for (auto* ids : {&tabs, &splits}) {
            std::sort(ids->begin(), ids->end());
            ids->erase(std::unique(ids->begin(), ids->end()), ids->end());
        }
    }
    bool holdsTab(const UUID& id) const { return std::binary_search(tabs.begin(), tabs.end(), id); }
    bool holdsSplit(const UUID& id) const { return std::binary_search(splits.begin(), splits.end(), id); }
};

// Deletes, by ID, the rows of `before` that the Space no longer holds (`now`
// names all it holds). A split's member rows go with its row.
void deleteRowsLeaving(Connection& db, const ItemRows& before, const ItemIDs& now) {
    for (const auto& [id, values] : before.splits) {
        if (!now.holdsSplit(id)) deleteRows(db, SplitRecord::table, "id", id);
    }
    for (const auto& [id, values] : before.tabs) {
        if (!now.holdsTab(id)) deleteRows(db, TabRecord::table, "id", id);
    }
}

// Writes the rows of `now` that differ from `before` (every row without it).
// Splits go first, so their member rows find them. A row that was there is
// updated in place, unless it went with its split's row.
void writeRows(Connection& db, const ItemRows& now, const ItemRows* before) {
    static const std::string updateTab = updateStatement(TabRecord::table, TabRecord::columns);
    auto old = [&](const std::map<UUID, Values> ItemRows::*rows, const UUID& id) -> const Values* {
        if (!before) return nullptr;
        auto found = (before->*rows).find(id);
        return found == (before->*rows).end() ? nullptr : &found->second;
    };
    for (const auto& [id, values] : now.splits) {
        const Values* was = old(&ItemRows::splits, id);
        if (!was || *was != values) upsertSplit(db, values, id);
    }
    for (const auto& [id, values] : now.tabs) {
        const Values* was = old(&ItemRows::tabs, id);
        if (was && *was == values) continue;
        if (was) {
            Values idLast = values;
            std::rotate(idLast.begin(), idLast.begin() + 1, idLast.end());
            if (db.execute(updateTab, idLast) > 0) continue;
        }
        replaceItemRow<TabRecord>(db, values, id);
    }
}

// Two rows for one item could never both be stored: a save that would write
// an ID twice is refused as a whole.
void claimOnce(std::set<UUID>& claimed, const UUID& id, std::string_view table) {
    if (!claimed.insert(id).second) {
        throw Error("The " + std::string(table) + " " + id.string() + " would be stored twice");
    }
}

// The same for the item rows of several Spaces at once: no ID may stand in two
// of them, nor as both a split and a tab.
void claimOnce(const std::vector<const ItemIDs*>& spaces) {
    if (spaces.size() == 1) {
        // Each list holds an ID once already: only a split that is also a tab is left.
        const ItemIDs& ids = *spaces.front();
        std::vector<UUID> both;
        std::set_intersection(ids.splits.begin(), ids.splits.end(), ids.tabs.begin(), ids.tabs.end(),
                              std::back_inserter(both));
        if (!both.empty()) throw Error("The tab " + both.front().string() + " would be stored twice");
        return;
    }
    std::vector<std::pair<UUID, std::string_view>> all;
    for (const ItemIDs* ids : spaces) {
        for (const UUID& id : ids->splits) all.emplace_back(id, SplitRecord::table);
        for (const UUID& id : ids->tabs) all.emplace_back(id, TabRecord::table);
    }
    std::stable_sort(all.begin(), all.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    auto twice =
        std::adjacent_find(all.begin(), all.end(), [](const auto& a, const auto& b) { return a.first == b.first; });
    if (twice != all.end()) {
        throw Error("The " + std::string((twice + 1)->second) + " " + twice->first.string() + " would be stored twice");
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
    appDatabaseMigrator().migrate(queue);
    queue.checkWritable();
    return AppDatabase(std::move(queue));
}

AppDatabase AppDatabase::inMemory() {
    Database queue = Database::inMemory();
    appDatabaseMigrator().migrate(queue);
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
        // meets its old row. Rows go by the IDs of the items they held, so a row
        // that did not load stays; the rows of a Space in `clearingWhole` are all
        // written anew, since what is stored differs from what loaded.
        struct Rewrite {
            std::optional<ItemRows> before;
            ItemRows now;
            ItemIDs ids;
        };
        std::vector<Rewrite> rewrites;
        std::set<UUID> written;
        for (std::size_t index = 0; index < state.spaces.size(); ++index) {
            const Space& space = state.spaces[index];
            Values row = spaceRow(state, index);
            auto before = previous.find(space.id);
            bool isKnown = before != previous.end();
            bool rewriting = !isKnown || *before->second.first != space;
            bool whole = !isKnown || clearingWhole.contains(space.id);
            // The item rows need the Space's row in its stored form.
            if (!isKnown || before->second.second != row || (rewriting && whole)) upsertSpace(db, row, space.id);
            if (!rewriting) continue;
            written.insert(space.id);
            ItemIDs ids(space);
            if (whole) {
                if (isKnown) deleteRowsLeaving(db, itemRows(*before->second.first), ids);
                if (!replacing) deleteRows(db, TabRecord::table, "spaceID", space.id);
                deleteSplitsLeaving(db, space);
                rewrites.push_back(Rewrite{std::nullopt, itemRows(space), std::move(ids)});
            } else {
                // Only the items that changed are looked at, so a save costs
                // what it writes rather than the size of the Space.
                ChangedItemRows changed = changedItemRows(*before->second.first, space);
                deleteRowsLeaving(db, changed.before, ids);
                rewrites.push_back(Rewrite{std::move(changed.before), std::move(changed.now), std::move(ids)});
            }
        }
        std::vector<const ItemIDs*> claimed;
        for (const Rewrite& rewrite : rewrites) claimed.push_back(&rewrite.ids);
        claimOnce(claimed);
        for (const Rewrite& rewrite : rewrites) writeRows(db, rewrite.now, rewrite.before ? &*rewrite.before : nullptr);

        std::set<UUID> claimedFavorites;
        for (const auto& [profileID, tabs] : state.favorites) {
            std::map<UUID, Values> old;
            if (replacing) {
                auto before = replacing->favorites.find(profileID);
                if (before != replacing->favorites.end()) {
                    if (before->second == tabs) continue;
                    for (std::size_t index = 0; index < before->second.size(); ++index) {
                        const Tab& tab = before->second[index];
                        old.emplace(tab.id,
                                    FavoriteRecord::make(tab, profileID, static_cast<std::int64_t>(index)).values());
                    }
                }
            } else {
                deleteRows(db, FavoriteRecord::table, "profileID", profileID);
            }
            std::set<UUID> staying;
            for (const Tab& tab : tabs) {
                staying.insert(tab.id);
                claimOnce(claimedFavorites, tab.id, FavoriteRecord::table);
            }
            for (const auto& [id, values] : old) {
                if (!staying.contains(id)) deleteRows(db, FavoriteRecord::table, "id", id);
            }
            for (std::size_t index = 0; index < tabs.size(); ++index) {
                Values values = FavoriteRecord::make(tabs[index], profileID, static_cast<std::int64_t>(index)).values();
                auto found = old.find(tabs[index].id);
                if (found == old.end() || found->second != values) {
                    replaceItemRow<FavoriteRecord>(db, values, tabs[index].id);
                }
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
