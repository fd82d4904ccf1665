#pragma once

#include "base/Date.h"
#include "base/UUID.h"
#include "model/SidebarItem.h"

namespace korvalin {

// One closed sidebar item in the Archive of a Profile.
struct ArchivedItem {
    SidebarItem item;   // the tab or split as it was archived
    UUID spaceID{};     // the Space it was archived from
    Date archivedAt{};  // the Archive lists newest first by this

    // The item's own ID: archiving the same tab twice gives two different
    // values with one ID, which is what the Profile database keys rows by.
    const UUID& id() const { return item.id(); }

    friend bool operator==(const ArchivedItem&, const ArchivedItem&) = default;
};

}  // namespace korvalin
