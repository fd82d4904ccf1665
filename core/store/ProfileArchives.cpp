/*
 * Keeps archived items in one list per Profile and in that Profile's database. Archiving writes to
 * the database first and touches the list only on success, while deleteWhere empties the list
 * first and then deletes the rows. The other methods change memory alone, so their callers must
 * keep the database in step. Changes to a list mark the archives field in the funnel, except when
 * loading.
 */
#include "store/ProfileArchives.h"

#include <algorithm>
#include <string>

#include "storage/ProfileDatabase.h"
#include "store/BrowserLog.h"

namespace korvalin {

using browserlog::category;

ProfileArchives::ProfileArchives(StoreFunnel& store, Clock now, Logger logger)
    : store_(store), now_(std::move(now)), logger_(std::move(logger)) {}

const std::vector<ArchivedItem>& ProfileArchives::of(const UUID& profileID) const {
    // Gives the returned reference something lasting to point to when the Profile has no list,
    // without adding an entry to the map.
    static const std::vector<ArchivedItem> none;
    auto found = archives_.find(profileID);
    return found == archives_.end() ? none : found->second;
}

void ProfileArchives::setLoaded(const UUID& profileID, std::vector<ArchivedItem> items) {
    archives_[profileID] = std::move(items);
}

void ProfileArchives::addProfile(const UUID& profileID) {
    // The lookup alone creates the empty list; a list that is already there keeps its items.
    archives_[profileID];
    store_.markChanged(BrowserField::archives);
}

void ProfileArchives::forgetProfile(const UUID& profileID) {
    if (archives_.erase(profileID)) store_.markChanged(BrowserField::archives);
}

ArchivedItem ProfileArchives::copyOf(const SidebarItem& item, const UUID& from) const {
    SidebarItem copy = item;
    // Walks the tabs of the original while editing the copy, so the updates cannot disturb the
    // loop.
    for (const Tab& t : item.tabs()) {
        copy.updateTab(t.id, [](Tab& tab) {
            tab.idleSince.reset();
            tab.reminder.reset();
        });
    }
    return ArchivedItem{copy, from, now_()};
}

bool ProfileArchives::archive(const SidebarItem& item, const UUID& from, const UUID& profileID) {
    ArchivedItem archived = copyOf(item, from);
    try {
        store_.profileDatabase(profileID).save(archived);
        store_.didSave();
    } catch (const std::exception& error) {
        store_.didFailToSave("Archiving Sidebar Item " + item.id().string() + " failed: ", error);
        return false;
    }
    // Reached only after a successful save, so an item that could not be written never shows up in
    // the list.
    add(profileID, std::move(archived));
    return true;
}

void ProfileArchives::add(const UUID& profileID, ArchivedItem archived) {
    auto& list = archives_[profileID];
    list.insert(list.begin(), std::move(archived));
    store_.markChanged(BrowserField::archives);
}

std::optional<ArchivedItem> ProfileArchives::take(const UUID& profileID, const UUID& id) {
    auto& list = archives_[profileID];
    auto found = std::find_if(list.begin(), list.end(), [&](const ArchivedItem& a) { return a.id() == id; });
    if (found == list.end()) return std::nullopt;
    // The item is moved out before its emptied slot is erased; the erase makes found invalid.
    ArchivedItem taken = std::move(*found);
    list.erase(found);
    store_.markChanged(BrowserField::archives);
    return taken;
}

void ProfileArchives::removeFromMemory(const UUID& profileID, const std::set<UUID>& ids) {
    std::erase_if(archives_[profileID], [&](const ArchivedItem& a) { return ids.count(a.id()) > 0; });
    store_.markChanged(BrowserField::archives);
}

void ProfileArchives::deleteWhere(const UUID& profileID, const std::function<bool(const ArchivedItem&)>& where) {
    std::set<UUID> ids;
    for (const ArchivedItem& a : of(profileID))
        if (where(a)) ids.insert(a.id());
    // With no match nothing is announced and the database is not touched.
    if (ids.empty()) return;
    removeFromMemory(profileID, ids);
    try {
        // A failure here is only logged, not reported as a failed save, and the items are not put
        // back into the list.
        store_.profileDatabase(profileID).deleteArchivedItems(std::vector<UUID>(ids.begin(), ids.end()));
    } catch (const std::exception& error) {
        std::string list = "[";
        for (const UUID& each : ids) {
            // The opening bracket counts as one character, so the separator is left out before the
            // first ID only: "[a, b]".
            if (list.size() > 1) list += ", ";
            list += each.string();
        }
        list += "]";
        logger_.error(category, "Deleting " + list + " from the Archive failed: " + error.what());
    }
}

}  // namespace korvalin
