#pragma once

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <vector>

#include "base/Clock.h"
#include "base/Log.h"
#include "base/UUID.h"
#include "model/ArchivedItem.h"
#include "model/SidebarItem.h"
#include "store/StoreFunnel.h"

namespace korvalin {

// The store's Archives: each Profile's archived items, newest first, as the
// Profile's database holds them.
class ProfileArchives {
public:
    using ByProfile = std::map<UUID, std::vector<ArchivedItem>>;

    ProfileArchives(StoreFunnel& store, Clock now, Logger logger);

    const ByProfile& all() const { return archives_; }
    // A Profile's items; none for a Profile without an Archive.
    const std::vector<ArchivedItem>& of(const UUID& profileID) const;
    // What a Profile's database held at start; not announced.
    void setLoaded(const UUID& profileID, std::vector<ArchivedItem> items);
    // A new Profile starts with an empty Archive.
    void addProfile(const UUID& profileID);
    // Drops the Archive of a deleted Profile (its database went with it).
    void forgetProfile(const UUID& profileID);

    // The item as it goes into the Archive from Space `from`: no idle time, no reminder.
    ArchivedItem copyOf(const SidebarItem& item, const UUID& from) const;
    // Writes the item into the Profile's Archive, then puts it in front of the
    // list; false when the write failed (reported as a failed save).
    bool archive(const SidebarItem& item, const UUID& from, const UUID& profileID);
    // Puts an item already written to the Profile's Archive in front of its list.
    void add(const UUID& profileID, ArchivedItem archived);
    // Takes an item out of memory only; its rows are the caller's to delete.
    std::optional<ArchivedItem> take(const UUID& profileID, const UUID& id);
    // Out of memory only, announced even when none was there.
    void removeFromMemory(const UUID& profileID, const std::set<UUID>& ids);
    // Deletes the matching items from memory, then from the database (a
    // failed delete is logged; the items stay gone until the next start).
    void deleteWhere(const UUID& profileID, const std::function<bool(const ArchivedItem&)>& where);

private:
    StoreFunnel& store_;
    Clock now_;
    Logger logger_;
    ByProfile archives_;
};

}  // namespace korvalin
