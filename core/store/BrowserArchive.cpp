/*
 * Brings archived items back into the Sidebar or deletes them for good. Either way the entry
 * leaves the in-memory list first and its database rows afterwards, and a failing database delete
 * is logged while the change in memory stands. Both deleting operations hand a predicate to one
 * shared routine.
 */
#include <algorithm>

#include "store/Browser.h"
#include "store/BrowserLog.h"
#include "store/BrowserPublication.h"

namespace korvalin {

namespace {
using browserlog::category;
}

void Browser::restoreLastArchivedItem() {
    Publication publication(*this);
    const auto& archive = this->archive();
    if (!archive.empty()) restoreArchivedItem(archive.front().id());
}

void Browser::restoreArchivedItem(const UUID& givenID) {
    Publication publication(*this);
    // A copy: the caller's ID may live in the Archive entry that is erased below.
    const UUID id = givenID;
    UUID profileID = activeSpace().profileID;
    auto& list = archives_[profileID];
    auto found = std::find_if(list.begin(), list.end(), [&](const ArchivedItem& a) { return a.id() == id; });
    if (found == list.end()) return;
    // Moved out before the erase, which destroys the list entry.
    ArchivedItem restored = std::move(*found);
    list.erase(found);
    markChanged(BrowserField::archives);

    bool written = changeState([&](BrowserState& s) {
        const Space* origin = s.space(restored.spaceID);
        // The item reopens in the Space it came from if that still exists under the same Profile,
        // and that Space becomes active. Otherwise it lands in the Space active now.
        if (origin && origin->profileID == profileID) s.activeSpaceID = origin->id;
        Space& active = *s.space(s.activeSpaceID);
        active.unpinnedItems.insert(active.unpinnedItems.begin(), restored.item);
        active.visibleItemID = id;
    });
    // Until the restored item is stored with the Spaces, its Archive rows are
    // the only copy on disk: keep them, so a restart finds it in the Archive.
    if (!written) return;
    try {
        profileDatabase(profileID).deleteArchivedItems({id});
    } catch (const std::exception& error) {
        logger_.error(category,
                      "Removing " + id.string() + " from the Archive failed after restoring it: " + error.what());
    }
}

void Browser::deleteArchivedItem(const UUID& id) {
    Publication publication(*this);
    deleteArchivedItems([&](const ArchivedItem& a) { return a.id() == id; });
}

void Browser::clearArchive() {
    Publication publication(*this);
    deleteArchivedItems([](const ArchivedItem&) { return true; });
}

void Browser::deleteArchivedItems(const std::function<bool(const ArchivedItem&)>& where) {
    UUID profileID = activeSpace().profileID;
    // IDs are gathered before anything is erased, and the predicate is not run again afterwards:
    // it may refer to an ID that lives in an entry about to go.
    std::set<UUID> ids;
    for (const ArchivedItem& a : archive())
        if (where(a)) ids.insert(a.id());
    if (ids.empty()) return;
    std::erase_if(archives_[profileID], [&](const ArchivedItem& a) { return ids.count(a.id()) > 0; });
    markChanged(BrowserField::archives);
    try {
        profileDatabase(profileID).deleteArchivedItems(std::vector<UUID>(ids.begin(), ids.end()));
    } catch (const std::exception& error) {
        std::string list = "[";
        for (const UUID& each : ids) {
            // A size above 1 means an ID already follows the bracket, so two IDs give "[a, b]".
            if (list.size() > 1) list += ", ";
            list += each.string();
        }
        list += "]";
        logger_.error(category, "Deleting " + list + " from the Archive failed: " + error.what());
    }
}

}  // namespace korvalin
