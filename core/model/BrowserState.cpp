/*
 * Answers lookups over the favorites and Spaces of a browsing state and writes edits back into
 * them. Favorites are kept per Profile, outside the Spaces, so tab lookups and edits go through
 * the favorites first and then the Spaces. A Sidebar joins the two for one Space: sidebarOf()
 * hands out a copy, and changes to it count only once setSidebarOf() puts both halves back.
 */
#include "model/BrowserState.h"

#include <algorithm>
#include <iterator>
#include <utility>

namespace korvalin {

std::vector<Tab> BrowserState::tabs() const {
    std::vector<Tab> result;
    // This covers the favorites of every Profile in the map, including one that no Space uses.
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
    // A Profile without an entry gives an empty list here, just like one whose list is empty.
    return Sidebar{entry == favorites.end() ? std::vector<Tab>{} : entry->second, *found};
}

void BrowserState::setSidebarOf(const UUID& spaceID, std::optional<Sidebar> sidebar) {
    Space* found = space(spaceID);
    if (!sidebar || !found) return;
    // Read before the Space is moved from on the next line; the moved-from value should not be
    // relied on for the key.
    UUID profileID = sidebar->space.profileID;
    *found = std::move(sidebar->space);
    // This creates the entry when the Profile has none, even for an empty list.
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
    updateTabs({{tabID, edit}});
}

void BrowserState::updateTabs(const std::vector<std::pair<UUID, TabEdit>>& edits) {
    std::vector<std::pair<UUID, TabEdit>> inSpaces;
    for (const auto& [tabID, edit] : edits) {
        bool favorite = false;
        for (auto& [profileID, list] : favorites) {
            for (Tab& tab : list) {
                if (tab.id == tabID) {
                    edit(tab);
                    favorite = true;
                    break;
                }
            }
            // The inner break leaves only one Profile's list, so the flag is needed to end the
            // outer loop too.
            if (favorite) break;
        }
        if (!favorite) inSpaces.emplace_back(tabID, edit);
    }
    // When favorites took every edit, no Space is walked.
    if (inSpaces.empty()) return;
    // IDs are unique, so the walk stops once every tab was found; the active
    // Space, which holds the tabs the funnel edits most, goes first.
    std::vector<bool> found(inSpaces.size(), false);
    auto done = [&] { return std::all_of(found.begin(), found.end(), [](bool f) { return f; }); };
    Space* active = space(activeSpaceID);
    if (active) active->updateTabs(inSpaces, found);
    for (Space& each : spaces) {
        if (done()) return;
        // The active Space is told apart by address, since it had its turn above; visiting it
        // again could apply an edit twice.
        if (&each != active) each.updateTabs(inSpaces, found);
    }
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
