/*
 * Finds tabs and Spaces by ID, and opens, shows and closes what the sidebar holds. Lookups answer
 * from the current state, while edits run inside changeState or changeActiveSpace. Closing a whole
 * item goes through closeItem, which archives first if asked, then edits the state and unloads the
 * tabs last. A single member of a split is closed by closeTab itself in the same order, so a
 * failed archive write leaves the sidebar as it was.
 */
#include <algorithm>

#include "store/Browser.h"
#include "store/BrowserLog.h"
#include "store/BrowserPublication.h"

namespace korvalin {

namespace {

using browserlog::category;

Tab newTab(const URL& url) {
    return Tab{UUID::random(), url};
}

}  // namespace

// Queries.

const Space& Browser::activeSpace() const {
    const Space* space = state_.space(state_.activeSpaceID);
    // The store keeps the active space among the spaces; reaching here is a bug.
    if (!space) std::abort();
    return *space;
}

const std::vector<ArchivedItem>& Browser::archive() const {
    // A shared empty list lets the method return a reference for a Profile without an Archive and
    // spares the const lookup from adding an entry. favorites() does the same.
    static const std::vector<ArchivedItem> none;
    auto found = archives_.find(activeSpace().profileID);
    return found == archives_.end() ? none : found->second;
}

const std::vector<Tab>& Browser::favorites() const {
    static const std::vector<Tab> none;
    auto found = state_.favorites.find(activeSpace().profileID);
    return found == state_.favorites.end() ? none : found->second;
}

// Looks only at the favorites of the active Space's Profile, so a favorite of another Profile
// gives false.
bool Browser::isFavorite(const UUID& tabID) const {
    const auto& favorites = this->favorites();
    return std::any_of(favorites.begin(), favorites.end(), [&](const Tab& t) { return t.id == tabID; });
}

std::optional<SidebarItem> Browser::visibleItem() const {
    std::optional<Sidebar> sidebar = state_.sidebarOf(state_.activeSpaceID);
    return sidebar ? sidebar->visibleItem() : std::nullopt;
}

// For a split this is the member named by focusedTabID; the result is empty if nothing is visible
// or no member has that ID. The tab is a copy, so changing it does not change the state.
std::optional<Tab> Browser::focusedTab() const {
    std::optional<SidebarItem> item = visibleItem();
    if (!item) return std::nullopt;
    if (const Tab* tab = item->asTab()) return *tab;
    const Split& split = *item->asSplit();
    for (const Tab& t : split.tabs)
        if (t.id == split.focusedTabID) return t;
    return std::nullopt;
}

// Covers the favorites and the active Space only. An ID from another Space gives no tab here,
// though spaceOf can find it.
std::optional<Tab> Browser::tab(const UUID& id) const {
    for (const Tab& t : favorites())
        if (t.id == id) return t;
    for (const Tab& t : activeSpace().sidebarTabs())
        if (t.id == id) return t;
    return std::nullopt;
}

std::vector<Space> Browser::spaces(const UUID& usingProfile) const {
    std::vector<Space> result;
    for (const Space& space : state_.spaces)
        if (space.profileID == usingProfile) result.push_back(space);
    return result;
}

// Items and split members of all Spaces are tried first. What remains is an ID known only through
// its Profile, such as a favorite, which several Spaces can share: the active Space wins if it
// uses that Profile, otherwise the first one that does. With Spaces 1 and 3 on the Profile, the
// answer is 3 while 3 is active, but 1 while Space 2 of another Profile is active.
std::optional<UUID> Browser::spaceOf(const UUID& id) const {
    for (const Space& space : state_.spaces) {
        for (SidebarSection section : sidebarSectionAllCases) {
            for (const SidebarItem& item : space[section])
                if (item.id() == id || item.containsTab(id)) return space.id;
        }
    }
    std::optional<UUID> profileID = state_.profileID(id);
    if (!profileID) return std::nullopt;
    if (activeSpace().profileID == *profileID) return state_.activeSpaceID;
    for (const Space& space : state_.spaces)
        if (space.profileID == *profileID) return space.id;
    return std::nullopt;
}

// Opening and showing.

UUID Browser::openTab(const URL& url) {
    Publication publication(*this);
    Tab tab = newTab(url);
    UUID id = tab.id;
    changeActiveSpace([&](Space& space) {
        space.unpinnedItems.insert(space.unpinnedItems.begin(), SidebarItem::tab(tab));
        space.visibleItemID = id;
    });
    return id;
}

// The tab goes to the Space of the item it was opened from, which need not be the active one. In
// the foreground that Space becomes active and shows the tab; in the background the active Space
// and the visible items stay as they are.
std::optional<UUID> Browser::openLink(const URL& url, const UUID& from, bool inBackground, bool withReminder) {
    Publication publication(*this);
    std::optional<UUID> destination = spaceOf(from);
    if (!destination) return std::nullopt;
    Tab tab = newTab(url);
    if (inBackground) tab.idleSince = now_();
    // Private browsing sets no reminder even when one is asked for.
    if (withReminder && !isPrivate_) tab.reminder = now_().adding(reminderDelay_);
    UUID id = tab.id;
    changeState([&](BrowserState& s) {
        Space* space = s.space(*destination);
        if (!space) return;
        space->unpinnedItems.insert(space->unpinnedItems.begin(), SidebarItem::tab(tab));
        if (!inBackground) {
            s.activeSpaceID = space->id;
            space->visibleItemID = id;
        }
    });
    // The new tab joins the loaded tabs even in the background, where nothing has shown it yet.
    std::set<UUID> loaded = loadedTabIDs_;
    loaded.insert(id);
    setLoadedTabs(std::move(loaded));
    return id;
}

// Takes the ID of a lone tab, a favorite, a split or a member, in whatever Space it is found, and
// makes that Space active. Showing a tab also clears its reminder.
void Browser::showTab(const UUID& id) {
    Publication publication(*this);
    std::optional<UUID> spaceID = spaceOf(id);
    // The second check is what allows the change below to dereference the Space without testing it
    // again.
    if (!spaceID || !state_.space(*spaceID)) return;
    changeState([&](BrowserState& s) {
        s.activeSpaceID = *spaceID;
        Space& space = *s.space(*spaceID);
        std::optional<SidebarPlace> place = space.location(id);
        // Without a place in the sections the ID belongs to a favorite, which is made visible by
        // its own ID and updated through the whole state.
        if (!place) {
            space.visibleItemID = id;
            s.updateTab(id, [](Tab& t) { t.reminder.reset(); });
            return;
        }
        // Read first and written only where something changes, so that the
        // section's items stay shared with the saved state otherwise.
        const SidebarItem& item = std::as_const(space)[place->section][place->index];
        // All that is needed from the item is worked out before the first write, since write
        // access may give the section its own items and leave these references behind. For member
        // B of split S focused on A, the ID kept is S, and B becomes its focused tab.
        const UUID itemID = item.id();
        const Split* split = item.asSplit();
        // A split shown by its own ID keeps its focus: only a member may have it.
        bool refocus = split && item.containsTab(id) && split->focusedTabID != id;
        const Tab* tab = item.findTab(id);
        bool reminded = tab && tab->reminder;
        if (refocus) space[place->section][place->index].asSplit()->focusedTabID = id;
        if (reminded) space[place->section][place->index].updateTab(id, [](Tab& t) { t.reminder.reset(); });
        space.visibleItemID = itemID;
    });
}

// Closing.

void Browser::closeTab(const UUID& givenID) {
    Publication publication(*this);
    // A copy: the caller's ID may live in the state that the close replaces.
    const UUID id = givenID;
    std::optional<UUID> spaceID = spaceOf(id);
    if (!spaceID) return;
    std::optional<Sidebar> sidebar = state_.sidebarOf(*spaceID);
    if (!sidebar) return;
    // Closing a favorite only unloads it; it is neither archived nor removed.
    for (const Tab& favorite : sidebar->favorites) {
        if (favorite.id == id) {
            closeItem(SidebarItem::tab(favorite), Closing::unload, *spaceID);
            return;
        }
    }
    std::optional<SidebarPlace> place = sidebar->space.location(id);
    if (!place) return;
    const SidebarItem item = sidebar->space[place->section][place->index];
    // A pinned lone tab stays in the sidebar and is unloaded, while an unpinned one moves to the
    // Archive.
    if (item.asTab()) {
        closeItem(item, place->section == SidebarSection::pinned ? Closing::unload : Closing::archiveAndRemove,
                  *spaceID);
        return;
    }
    const Split& split = *item.asSplit();
    // A member is archived and taken out of its split in either section. The split's own ID
    // matches no member and ends here; closeSplit handles that case.
    auto member = std::find_if(split.tabs.begin(), split.tabs.end(), [&](const Tab& t) { return t.id == id; });
    if (member == split.tabs.end()) return;
    if (!moveToArchive(SidebarItem::tab(*member), *spaceID)) return;
    changeState([&](BrowserState& s) {
        if (Space* space = s.space(*spaceID)) space->removeMember(id);
    });
    // The member belongs to the local copy of the item, so it is still valid after the split in
    // the state has lost it.
    unloadTabs({*member});
}

// Works only in the active Space and only with the split's own ID; a member's ID is refused, so a
// mixed-up ID cannot close the whole split.
void Browser::closeSplit(const UUID& id) {
    Publication publication(*this);
    const Space& space = activeSpace();
    std::optional<SidebarPlace> place = space.location(id);
    if (!place) return;
    const SidebarItem item = space[place->section][place->index];
    if (!item.asSplit() || item.id() != id) return;
    closeItem(item, place->section == SidebarSection::pinned ? Closing::unload : Closing::archiveAndRemove,
              state_.activeSpaceID);
}

// Skips the Archive only for an unpinned lone tab of the active Space. Favorites, pinned tabs,
// split members and tabs of other Spaces are closed the usual way.
void Browser::discardTab(const UUID& id) {
    Publication publication(*this);
    const Space& space = activeSpace();
    std::optional<SidebarPlace> place = space.location(id);
    if (place && place->section == SidebarSection::unpinned) {
        const SidebarItem& item = space[place->section][place->index];
        if (item.asTab() && item.id() == id) {
            // Passed as a copy, because closeItem still reads the item while it edits the state
            // that the reference points into.
            closeItem(SidebarItem(item), Closing::discard, state_.activeSpaceID);
            return;
        }
    }
    closeTab(id);
}

void Browser::closeItem(const SidebarItem& item, Closing closing, const UUID& in) {
    std::optional<Sidebar> sidebar = state_.sidebarOf(in);
    if (!sidebar) return;
    std::vector<SidebarItem> items = sidebar->items();
    auto found = std::find_if(items.begin(), items.end(), [&](const SidebarItem& i) { return i.id() == item.id(); });
    // Remembers where the item stood, so that its successor can be shown. Closing B in A, B, C
    // gives position 1, which is C once B is erased; closing C gives position 2, past the end, so
    // the last item B is taken.
    std::size_t position = static_cast<std::size_t>(found - items.begin());
    if (found != items.end()) items.erase(found);

    // The Archive is written before anything else changes: if that fails, the item stays in place
    // and its tabs stay loaded.
    if (closing == Closing::archiveAndRemove && !moveToArchive(item, in)) return;

    std::vector<Tab> tabs = item.tabs();
    changeState([&](BrowserState& s) {
        for (const Tab& t : tabs) {
            s.updateTab(t.id, [](Tab& tab) {
                tab.reminder.reset();
                tab.hasShownUnreadCount = false;
            });
        }
        // Fetched only after the tabs were updated. An earlier copy would bring the old reminders
        // back when it is stored below.
        std::optional<Sidebar> edited = s.sidebarOf(in);
        if (!edited) return;
        Space& space = edited->space;
        // An unload leaves the item in its list; the other two kinds of closing remove it from the
        // unpinned section.
        if (closing != Closing::unload) {
            erase_if(space.unpinnedItems, [&](const SidebarItem& i) { return i.id() == item.id(); });
        }
        // Applies to unloading too: a pinned item that is closed while visible stays listed but
        // gives way to its neighbour.
        if (space.visibleItemID == item.id()) {
            if (items.empty()) {
                space.visibleItemID.reset();
            } else {
                space.visibleItemID = (position < items.size() ? items[position] : items.back()).id();
            }
        }
        s.setSidebarOf(in, std::move(edited));
    });
    unloadTabs(tabs);
}

// Idle time and reminder are cleared in the copy only, so the item itself is unchanged if saving
// the copy fails.
ArchivedItem Browser::archivedCopy(const SidebarItem& item, const UUID& from) const {
    SidebarItem copy = item;
    for (const Tab& t : item.tabs()) {
        copy.updateTab(t.id, [](Tab& tab) {
            tab.idleSince.reset();
            tab.reminder.reset();
        });
    }
    return ArchivedItem{copy, from, now_()};
}

void Browser::addToArchive(const UUID& profileID, ArchivedItem archived) {
    auto& list = archives_[profileID];
    // The newest entry comes first, and a Profile without a list gets one here.
    list.insert(list.begin(), std::move(archived));
    markChanged(BrowserField::archives);
}

// Writes to the Profile's database first and to the list in memory only after that succeeded.
// False tells the caller to leave the item where it is.
bool Browser::moveToArchive(const SidebarItem& item, const UUID& from) {
    const Space* space = state_.space(from);
    if (!space) return false;
    ArchivedItem archived = archivedCopy(item, from);
    UUID profileID = space->profileID;
    try {
        profileDatabase(profileID).save(archived);
        didSave();
    } catch (const std::exception& error) {
        didFailToSave("Archiving Sidebar Item " + item.id().string() + " failed: ", error);
        return false;
    }
    addToArchive(profileID, std::move(archived));
    return true;
}

}  // namespace korvalin
