#pragma once

#include <optional>
#include <set>
#include <vector>

#include "base/UUID.h"
#include "model/SidebarItem.h"
#include "model/Space.h"
#include "model/Tab.h"

namespace korvalin {

// One Space together with the favorites of its Profile: what the store edits
// when the user works in a Space.
struct Sidebar {
    std::vector<Tab> favorites{};
    Space space{};

    // The favorites as lone tabs, then the pinned items, then the unpinned ones.
    std::vector<SidebarItem> items() const;
    // The first item whose ID is the Space's visible item ID.
    std::optional<SidebarItem> visibleItem() const;
    std::set<UUID> visibleTabIDs() const;
    // Whole items only: a tab inside a split is not found.
    std::optional<SidebarItem> item(const UUID& id) const;
    // Takes a favorite, an item, or a tab out of its split (returned as a lone
    // tab). Leaves the visible item ID alone.
    std::optional<SidebarItem> removeItem(const UUID& id);

    friend bool operator==(const Sidebar&, const Sidebar&) = default;
};

}  // namespace korvalin
