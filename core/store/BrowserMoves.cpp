/*
 * Moves tabs and items between the pinned and unpinned sections, the favorites and other Spaces,
 * and sends a tab back to its home URL. The public operations check their preconditions against
 * the current state, then make the change in one edit that removes the item and inserts it
 * elsewhere. Pinning, unpinning and leaving the favorites all go through moveItem. A lone tab
 * gains a home URL when it is pinned or made a favorite, and loses it when it becomes unpinned.
 */
#include <algorithm>

#include "store/Browser.h"
#include "store/BrowserPublication.h"

namespace korvalin {

namespace {

// Compares the IDs of whole items, so a tab inside a split is not found by its own ID.
bool holdsItem(const ItemList& items, const UUID& id) {
    return std::any_of(items.begin(), items.end(), [&](const SidebarItem& item) { return item.id() == id; });
}

bool holdsTab(const std::vector<Tab>& tabs, const UUID& id) {
    return std::any_of(tabs.begin(), tabs.end(), [&](const Tab& tab) { return tab.id == id; });
}

// The anchor for "to the top of the unpinned items": their first item, if any.
std::optional<UUID> firstUnpinnedID(const Space& space) {
    // Without an anchor the insertion goes to the end, which in an empty list is also the top.
    if (space.unpinnedItems.empty()) return std::nullopt;
    return space.unpinnedItems.front().id();
}

// Where an item dropped before `before` lands, counted after the moved thing
// came out: before the anchor, or at the end when the anchor is not there.
template <class List, class IDOf>
std::ptrdiff_t insertionIndex(const List& list, const std::optional<UUID>& before, IDOf idOf) {
    // Moving A before C in [A, B, C] searches [B, C], finds C at 1 and yields [B, A, C].
    auto anchor =
        before ? std::find_if(list.begin(), list.end(), [&](const auto& entry) { return idOf(entry) == *before; })
               : list.end();
    return anchor - list.begin();
}

}  // namespace

// Pinning.

bool Browser::isPinned(const UUID& id) const {
    return holdsItem(activeSpace().pinnedItems, id);
}

void Browser::pinTab(const UUID& id) {
    Publication publication(*this);
    if (!holdsItem(activeSpace().unpinnedItems, id)) return;
    // No anchor: a newly pinned item goes to the end of the pinned ones.
    moveItem(id, SidebarSection::pinned, std::nullopt);
}

void Browser::unpinTab(const UUID& id) {
    Publication publication(*this);
    if (!isPinned(id)) return;
    moveItem(id, SidebarSection::unpinned, firstUnpinnedID(activeSpace()));
}

void Browser::togglePinned(const UUID& id) {
    Publication publication(*this);
    if (isPinned(id)) {
        unpinTab(id);
    } else {
        // An ID that is no pinned item ends up here too; pinTab ignores it unless it names an
        // unpinned item of the active Space.
        pinTab(id);
    }
}

// Moving within the active Sidebar.

void Browser::moveItem(const UUID& givenID, SidebarSection to, const std::optional<UUID>& before) {
    Publication publication(*this);
    const UUID id = givenID;  // the caller's ID may live in the state that the move replaces
    // An item cannot be its own anchor: once removed it would not be found, and the item would
    // jump to the end.
    if (before == id) return;
    std::optional<Sidebar> sidebar = state_.sidebarOf(state_.activeSpaceID);
    if (!sidebar || (!sidebar->item(id) && !tab(id))) return;
    if (to == SidebarSection::pinned && isPrivate_) return;

    std::optional<SidebarPlace> place = sidebar->space.location(id);
    // Where the item comes from has to be read before the edit, since removing it loses its place.
    const bool fromPinnedSide = holdsTab(sidebar->favorites, id) || (place && place->section == SidebarSection::pinned);
    const Date now = now_();

    changeSidebar([&](Sidebar& edited) {
        std::optional<SidebarItem> removed = edited.removeItem(id);
        if (!removed) return;
        SidebarItem item = std::move(*removed);
        if (to == SidebarSection::unpinned && fromPinnedSide) {
            // Its idle time for archiving starts anew where idle items get archived.
            for (const Tab& t : item.tabs()) {
                // Only a stamp that is already set is renewed; a tab without one stays without.
                if (t.idleSince) item.updateTab(t.id, [now](Tab& tab) { tab.idleSince = now; });
            }
        }
        // Splits skip this step. A lone tab pinned while it shows page P gets P as its home, but
        // one that already has a home keeps it, as when it moves from the favorites to the pinned
        // items.
        if (Tab* lone = item.asTab()) {
            lone->hasShownUnreadCount = false;
            if (to == SidebarSection::unpinned) {
                lone->homeURL.reset();
            } else if (!lone->homeURL) {
                lone->homeURL = lone->url;
            }
        }
        // The list is indexed after the removal, so a move within one section counts positions
        // without the moved item.
        ItemList& items = edited.space[to];
        std::ptrdiff_t index = insertionIndex(items, before, [](const SidebarItem& i) { return i.id(); });
        items.insert(items.begin() + index, std::move(item));
    });
}

void Browser::moveItemToSpace(const UUID& givenID, const UUID& toSpace) {
    Publication publication(*this);
    const UUID id = givenID;
    const Space& active = activeSpace();
    if (toSpace == active.id || isFavorite(id)) return;
    std::optional<SidebarPlace> place = active.location(id);
    if (!place) return;
    const SidebarItem& found = active[place->section][place->index];
    // Only whole items move between spaces, never a tab out of its split.
    if (found.id() != id) return;
    const Space* target = state_.space(toSpace);
    if (!target) return;

    // Copied out because the references above point into the state, which the steps below change.
    const SidebarSection section = place->section;
    const UUID activeID = active.id;
    // Web content is kept per Profile: the tabs must not stay loaded into another one.
    if (target->profileID != active.profileID) unloadTabs(found.tabs());

    changeState([&](BrowserState& s) {
        std::optional<Sidebar> sidebar = s.sidebarOf(activeID);
        // Both Spaces are checked before the removal, so an item is not taken out without a place
        // to go.
        if (!s.space(toSpace) || !sidebar) return;
        std::optional<SidebarItem> removed = sidebar->removeItem(id);
        if (!removed) return;
        // The Sidebar edited here is separate from the state and must be stored back. The
        // destination is looked up afterwards, so its reference is taken from the updated state.
        s.setSidebarOf(activeID, std::move(sidebar));
        Space& destination = *s.space(toSpace);
        if (section == SidebarSection::unpinned) {
            // An unpinned item arrives at the top and a pinned one at the end, matching unpinTab
            // and pinTab.
            destination.unpinnedItems.insert(destination.unpinnedItems.begin(), std::move(*removed));
        } else {
            destination.pinnedItems.push_back(std::move(*removed));
        }
    });
}

void Browser::resetTabToHome(const UUID& givenID) {
    Publication publication(*this);
    const UUID id = givenID;
    std::optional<Tab> found = tab(id);
    if (!found || !found->homeURL) return;
    // Copied before the edit, which overwrites the tab's URL.
    const URL home = *found->homeURL;
    changeSidebar([&](Sidebar& sidebar) {
        // Favorites are plain tabs, so one can be the visible item under its own ID, with no split
        // to look for.
        auto favorite =
            std::find_if(sidebar.favorites.begin(), sidebar.favorites.end(), [&](const Tab& t) { return t.id == id; });
        if (favorite != sidebar.favorites.end()) {
            favorite->url = home;
            sidebar.space.visibleItemID = id;
            return;
        }
        sidebar.space.updateTab(id, [&](Tab& t) { t.url = home; });
        // A member of a split is shown through its split, focused, like showTab
        // does: the visible item must name an item.
        std::optional<SidebarPlace> place = sidebar.space.location(id);
        if (!place) return;
        SidebarItem& item = sidebar.space[place->section][place->index];
        if (Split* split = item.asSplit()) split->focusedTabID = id;
        sidebar.space.visibleItemID = item.id();
    });
}

// Favorites.

void Browser::addToFavorites(const UUID& id) {
    Publication publication(*this);
    // A tab that is already a favorite keeps its position; without this check it would move to the
    // end.
    if (isFavorite(id)) return;
    moveToFavorites(id, std::nullopt);
}

void Browser::moveToFavorites(const UUID& givenID, const std::optional<UUID>& before) {
    Publication publication(*this);
    const UUID id = givenID;
    if (before == id || isPrivate_) return;
    std::optional<Sidebar> sidebar = state_.sidebarOf(state_.activeSpaceID);
    if (!sidebar) return;
    std::optional<SidebarItem> found = sidebar->item(id);
    // Only a lone tab can become a favorite; a split is refused before anything is removed.
    if (!found || !found->asTab()) return;

    changeSidebar([&](Sidebar& edited) {
        std::optional<SidebarItem> removed = edited.removeItem(id);
        if (!removed || !removed->asTab()) return;
        Tab favorite = std::move(*removed->asTab());
        if (!favorite.homeURL) favorite.homeURL = favorite.url;
        std::ptrdiff_t index = insertionIndex(edited.favorites, before, [](const Tab& t) { return t.id; });
        edited.favorites.insert(edited.favorites.begin() + index, std::move(favorite));
    });
}

void Browser::removeFromFavorites(const UUID& id) {
    Publication publication(*this);
    if (!isFavorite(id)) return;
    // moveItem treats a favorite like a pinned item, so its home URL is cleared and a set idle
    // stamp starts anew.
    moveItem(id, SidebarSection::unpinned, firstUnpinnedID(activeSpace()));
}

}  // namespace korvalin
