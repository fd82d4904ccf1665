#include "model/BrowserState.h"

#include <iterator>
#include <utility>

namespace korvalin {

std::vector<Tab> BrowserState::tabs() const {
    std::vector<Tab> result;
    for (const auto& [profileID, list] : favorites) result.insert(result.end(), list.begin(), list.end());
    for (const Space& space : spaces) {
        std::vector<Tab> own = space.sidebarTabs();
        result.insert(result.end(), std::make_move_iterator(own.begin()), std::make_move_iterator(own.end()));
    }
    return result;
}

std::vector<Tab> BrowserState::favoritesStayingLoaded() const {
    std::vector<Tab> result;
    for (const auto& [profileID, list] : favorites) {
        for (const Tab& tab : list) {
            if (tab.hasShownUnreadCount) result.push_back(tab);
        }
    }
    return result;
}

const Space* BrowserState::space(const UUID& id) const {
    for (const Space& each : spaces)
        if (each.id == id) return &each;
    return nullptr;
}

std::set<UUID> BrowserState::visibleTabIDs() const {
    std::optional<Sidebar> sidebar = sidebarOf(activeSpaceID);
    return sidebar ? sidebar->visibleTabIDs() : std::set<UUID>{};
}

std::optional<Sidebar> BrowserState::sidebarOf(const UUID& spaceID) const {
    const Space* found = space(spaceID);
    if (!found) return std::nullopt;
    auto entry = favorites.find(found->profileID);
    return Sidebar{entry == favorites.end() ? std::vector<Tab>{} : entry->second, *found};
}

void BrowserState::setSidebarOf(const UUID& spaceID, std::optional<Sidebar> sidebar) {
    Space* found = space(spaceID);
    if (!sidebar || !found) return;
    UUID profileID = sidebar->space.profileID;
    *found = std::move(sidebar->space);
    favorites[profileID] = std::move(sidebar->favorites);
}

std::optional<UUID> BrowserState::profileID(const UUID& tabID) const {
    for (const auto& [profileID, list] : favorites) {
        for (const Tab& tab : list) {
            if (tab.id == tabID) return profileID;
        }
    }
    for (const Space& space : spaces) {
        if (space.location(tabID)) return space.profileID;
    }
    return std::nullopt;
}

void BrowserState::updateTab(const UUID& tabID, const TabEdit& edit) {
    for (auto& [profileID, list] : favorites) {
        for (Tab& tab : list) {
            if (tab.id == tabID) {
                edit(tab);
                return;
            }
        }
    }
    // Every Space is visited: the walk does not rely on the IDs being unique.
    for (Space& space : spaces) space.updateTab(tabID, edit);
}

std::optional<Tab> BrowserState::favorite(const UUID& tabID) const {
    for (const auto& [profileID, list] : favorites) {
        for (const Tab& tab : list) {
            if (tab.id == tabID) return tab;
        }
    }
    return std::nullopt;
}

}  // namespace korvalin
