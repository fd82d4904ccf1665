#pragma once

#include <map>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "base/UUID.h"
#include "model/Sidebar.h"
#include "model/Space.h"
#include "model/Tab.h"

namespace korvalin {

// The whole browsing state of one store. Tab IDs are unique across all Spaces
// and favorites, so a lookup may stop at its first match.
struct BrowserState {
    std::vector<Space> spaces{};
    // Each Profile's favorites in their order. A missing entry and an empty
    // list are different states.
    std::map<UUID, std::vector<Tab>> favorites{};
    UUID activeSpaceID{};

    // Every favorite, then each Space's pinned and unpinned tabs.
    std::vector<Tab> tabs() const;
    // Visits the same tabs in the same order without copying them.
    template <class Visit>
    void forEachTab(Visit&& visit) const {
        for (const auto& [profileID, list] : favorites)
            for (const Tab& tab : list) visit(tab);
        for (const Space& space : spaces) space.forEachTab(visit);
    }
    // Favorites that have shown an unread count stay loaded while hidden.
    std::vector<Tab> favoritesStayingLoaded() const;
    // The Space with that ID, or null.
    const Space* space(const UUID& id) const;
    Space* space(const UUID& id) { return const_cast<Space*>(std::as_const(*this).space(id)); }
    // The Space with its Profile's favorites; absent for an unknown Space.
    std::optional<Sidebar> sidebarOf(const UUID& spaceID) const;
    // The tabs shown in the page area: those of the active Space's visible item.
    std::set<UUID> visibleTabIDs() const;
    // Writes the Space back and the favorites under the Space's (possibly new)
    // Profile. An absent Sidebar or an unknown Space ID changes nothing.
    void setSidebarOf(const UUID& spaceID, std::optional<Sidebar> sidebar);
    // The Profile whose favorites or Space holds the tab (or split) with that ID.
    std::optional<UUID> profileID(const UUID& tabID) const;
    // The favorite with that ID, else the first tab with it in the Spaces.
    void updateTab(const UUID& tabID, const TabEdit& edit);
    // The same for several tabs in one walk of the Spaces.
    void updateTabs(const std::vector<std::pair<UUID, TabEdit>>& edits);
    std::optional<Tab> favorite(const UUID& tabID) const;

    friend bool operator==(const BrowserState&, const BrowserState&) = default;
};

}  // namespace korvalin
