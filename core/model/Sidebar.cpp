/*
 * Looks up and removes entries across the favorites and one Space's pinned and unpinned items.
 * Favorites are stored as plain tabs and are wrapped as SidebarItem on the way out, so callers get
 * values and not references into the sidebar. Searches try the favorites first, then the Space's
 * sections, and the first match wins.
 */
#include "model/Sidebar.h"

#include <algorithm>

namespace korvalin {

std::vector<SidebarItem> Sidebar::items() const {
    std::vector<SidebarItem> result;
    result.reserve(favorites.size() + space.pinnedItems.size() + space.unpinnedItems.size());
    for (const Tab& tab : favorites) result.push_back(SidebarItem::tab(tab));
    result.insert(result.end(), space.pinnedItems.begin(), space.pinnedItems.end());
    result.insert(result.end(), space.unpinnedItems.begin(), space.unpinnedItems.end());
    return result;
}

std::optional<SidebarItem> Sidebar::item(const UUID& id) const {
    for (const Tab& tab : favorites) {
        if (tab.id == id) return SidebarItem::tab(tab);
    }
    for (SidebarSection section : sidebarSectionAllCases) {
        for (const SidebarItem& candidate : space[section]) {
            if (candidate.id() == id) return candidate;
        }
    }
    return std::nullopt;
}

std::optional<SidebarItem> Sidebar::visibleItem() const {
    if (!space.visibleItemID) return std::nullopt;
    // An ID that no longer names an item gives nullopt here, just as no ID does.
    return item(*space.visibleItemID);
}

std::set<UUID> Sidebar::visibleTabIDs() const {
    std::set<UUID> ids;
    if (auto visible = visibleItem()) {
        if (const Tab* tab = visible->asTab()) {
            ids.insert(tab->id);
        } else {
            // An item that is not a lone tab holds a split, so asSplit is not null here.
            for (const Tab& tab : visible->asSplit()->tabs) ids.insert(tab.id);
        }
    }
    return ids;
}

std::optional<SidebarItem> Sidebar::removeItem(const UUID& id) {
    auto favorite = std::find_if(favorites.begin(), favorites.end(), [&](const Tab& tab) { return tab.id == id; });
    if (favorite != favorites.end()) {
        // Moved out before the erase, which destroys the element and invalidates the iterator.
        SidebarItem removed = SidebarItem::tab(std::move(*favorite));
        favorites.erase(favorite);
        return removed;
    }
    auto place = space.location(id);
    if (!place) return std::nullopt;
    auto& items = space[place->section];
    auto at = items.begin() + static_cast<std::ptrdiff_t>(place->index);
    // location also finds a split through one of its members, so this test tells the whole item
    // from a tab inside it.
    if (at->id() == id) {
        SidebarItem removed = std::move(*at);
        items.erase(at);
        return removed;
    }
    // The ID belongs to a member here, and taking it out may also dissolve the split.
    if (auto tab = space.removeMember(id)) return SidebarItem::tab(std::move(*tab));
    return std::nullopt;
}

}  // namespace korvalin
