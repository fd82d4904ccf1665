/*
 * Builds splits out of sidebar items, moves focus and sizes inside them, and dissolves them again.
 * The operations that add one pane check the tab and its target first, then hand both by value or
 * as a copy to showInSplit, which prepares the whole split before it touches the state.
 * createSplit takes its own path and merges several lone tabs in one edit. Edits look places up
 * again by ID inside the change, because an index read earlier may no longer fit.
 */
#include <algorithm>

#include "store/Browser.h"
#include "store/BrowserPublication.h"

namespace korvalin {

namespace {

// The whole item of a space that has the ID or holds a tab with it.
const SidebarItem* itemAt(const Space& space, const UUID& id) {
    std::optional<SidebarPlace> place = space.location(id);
    return place ? &space[place->section][place->index] : nullptr;
}

}  // namespace

bool Browser::canShowInSplit(const UUID& beside) const {
    std::optional<SidebarItem> visible = visibleItem();
    // A favorite is never split, so a visible favorite takes no pane beside it.
    return visible && !isFavorite(visible->id()) && visible->containsTab(beside);
}

// A tab that already sits in the visible split may be split again beside another member;
// showInSplit then moves its pane. Since tab() searches only the favorites and the active Space, a
// tab of another Space is refused.
bool Browser::canSplitTab(const UUID& id, const UUID& beside) const {
    if (id == beside || isFavorite(id) || !tab(id)) return false;
    return canShowInSplit(beside);
}

// With A joining a lone tab B, a new split holding just B is made, A is inserted at the given edge
// of B and takes the focus, A's old item goes, and B's item is replaced by the split. If the
// joined item is already a split, its ID and layout are kept and extended.
UUID Browser::showInSplit(Tab tab, SplitEdge at, const UUID& of, const SidebarItem& joining) {
    tab.reminder.reset();
    Split split;
    if (const Split* existing = joining.asSplit()) {
        split = *existing;
    } else {
        Tab lone = *joining.asTab();
        // Members carry no homeURL: it is cleared here, on the incoming tab below, and in
        // createSplit.
        lone.homeURL.reset();
        split = Split{UUID::random(), {lone}, SplitLayout::tab(lone.id), lone.id};
    }
    // A member that only changes panes must not be removed from the sidebar below, because its
    // place there is the very split that is being replaced.
    const bool alreadyMember = joining.containsTab(tab.id) && joining.asSplit();
    const UUID tabID = tab.id;
    // Removing first keeps a member that moves to another edge from appearing twice in the split.
    split.remove(tabID);
    tab.homeURL.reset();
    split.insert(std::move(tab), at, of);
    split.focusedTabID = tabID;

    const UUID joinedID = joining.id();
    changeSidebar([&](Sidebar& sidebar) {
        // The edit works on a copy that is assigned at the end, so the early return below also
        // drops the removal of the tab's old item.
        Sidebar edited = sidebar;
        Space& space = edited.space;
        std::optional<SidebarPlace> from;
        if (!alreadyMember) {
            // The place has to be read before the removal, after which the ID is gone from the
            // Space. It stays empty for a tab that was just created.
            from = space.location(tabID);
            edited.removeItem(tabID);
        }
        // Looked up after the removal, which can shift indexes: with the tab at unpinned 0 and the
        // target at 2, the target is now at 1.
        std::optional<SidebarPlace> target = space.location(joinedID);
        // The joined item is a whole item of this space; without it there is nothing to join.
        if (!target || space[target->section][target->index].id() != joinedID) return;
        // A pinned tab that joins an unpinned item keeps its place for the whole split. With P and
        // Q pinned and U unpinned, joining P to U leaves the split S and Q pinned, in that order,
        // and U's old place is gone.
        if (from && from->section == SidebarSection::pinned && target->section == SidebarSection::unpinned) {
            space.unpinnedItems.erase(space.unpinnedItems.begin() + static_cast<std::ptrdiff_t>(target->index));
            std::size_t index = std::min(from->index, space.pinnedItems.size());
            space.pinnedItems.insert(space.pinnedItems.begin() + static_cast<std::ptrdiff_t>(index),
                                     SidebarItem::split(split));
        } else {
            space[target->section][target->index] = SidebarItem::split(split);
        }
        space.visibleItemID = split.id;
        sidebar = std::move(edited);
    });
    return split.id;
}

// Members are taken in sidebar order, whatever the order of tabIDs, and a repeated ID counts once.
// Favorites, members of existing splits and unknown IDs are passed over; if fewer than two lone
// tabs remain, nothing changes.
std::optional<UUID> Browser::createSplit(const std::vector<UUID>& tabIDs) {
    Publication publication(*this);
    const std::set<UUID> wanted(tabIDs.begin(), tabIDs.end());
    std::vector<Tab> collected;
    for (SidebarSection section : sidebarSectionAllCases) {
        for (const SidebarItem& item : activeSpace()[section]) {
            const Tab* lone = item.asTab();
            if (lone && wanted.count(lone->id)) collected.push_back(*lone);
        }
    }
    if (collected.size() < 2) return std::nullopt;

    std::optional<Tab> focused = focusedTab();
    UUID focus = collected.front().id;
    // The focused tab keeps the focus if it is among the members; otherwise the first one in
    // sidebar order gets it.
    if (focused && std::any_of(collected.begin(), collected.end(), [&](const Tab& t) { return t.id == focused->id; }))
        focus = focused->id;
    std::set<UUID> joined;
    for (Tab& t : collected) {
        joined.insert(t.id);
        t.homeURL.reset();
    }
    // Read now, because the vector is moved into the split on the next line.
    const UUID firstID = collected.front().id;
    Split split = Split::make(std::move(collected), focus);
    const UUID splitID = split.id;

    changeActiveSpace([&](Space& space) {
        std::optional<SidebarPlace> first = space.location(firstID);
        if (!first) return;
        // The split takes the first member's slot before the others are erased, while that index
        // still holds. From A, X, B this gives S, X, B and then S, X; the split survives the erase
        // because its own ID is not in the joined set.
        space[first->section][first->index] = SidebarItem::split(std::move(split));
        for (SidebarSection section : sidebarSectionAllCases) {
            erase_if(space[section], [&](const SidebarItem& item) { return joined.count(item.id()) > 0; });
        }
        space.visibleItemID = splitID;
    });
    return splitID;
}

std::optional<UUID> Browser::splitTab(const UUID& id, SplitEdge at, const UUID& of) {
    Publication publication(*this);
    if (!canSplitTab(id, of)) return std::nullopt;
    std::optional<Tab> moved = tab(id);
    std::optional<SidebarItem> visible = visibleItem();
    if (!moved || !visible) return std::nullopt;
    return showInSplit(std::move(*moved), at, of, *visible);
}

// Unlike the overload with an edge, the target may be any item of the active Space, visible or
// not. The tab goes to its right, and the resulting split becomes the visible item.
std::optional<UUID> Browser::splitTab(const UUID& id, const UUID& with) {
    Publication publication(*this);
    if (id == with || isFavorite(id) || isFavorite(with)) return std::nullopt;
    std::optional<Tab> moved = tab(id);
    if (!moved || !tab(with)) return std::nullopt;
    const SidebarItem* target = itemAt(activeSpace(), with);
    if (!target) return std::nullopt;
    const SidebarItem joining = *target;  // a copy: the split replaces it in the state
    return showInSplit(std::move(*moved), SplitEdge::right, with, joining);
}

// Returns the ID of the new tab, not that of the split that showInSplit reports.
std::optional<UUID> Browser::openTabInSplit(const URL& url, SplitEdge at, const UUID& of) {
    Publication publication(*this);
    std::optional<SidebarItem> visible = visibleItem();
    if (!canShowInSplit(of) || !visible) return std::nullopt;
    Tab opened{UUID::random(), url};
    const UUID id = opened.id;
    showInSplit(std::move(opened), at, of, *visible);
    return id;
}

bool Browser::focusPane(SplitEdge toward) {
    Publication publication(*this);
    std::optional<SidebarItem> visible = visibleItem();
    const Split* split = visible ? visible->asSplit() : nullptr;
    if (!split) return false;
    std::optional<UUID> neighbour = split->layout.pane(toward, split->focusedTabID);
    if (!neighbour) return false;
    // showTab makes the neighbour the split's focused tab and clears its reminder.
    showTab(*neighbour);
    return true;
}

void Browser::resizeDivision(const std::vector<int>& at, const UUID& of, const std::vector<double>& to) {
    Publication publication(*this);
    changeActiveSpace([&](Space& space) {
        std::optional<SidebarPlace> place = space.location(of);
        if (!place) return;
        // Read through the const view, so a resize that the layout refuses leaves the section's
        // items shared with the saved state.
        const Split* split = std::as_const(space)[place->section][place->index].asSplit();
        if (!split) return;
        std::optional<SplitLayout> resized = split->layout.resizing(at, to);
        if (!resized) return;
        space[place->section][place->index].asSplit()->layout = std::move(*resized);
    });
}

// Accepts the split's ID or a member's; for a lone tab or an unknown ID nothing happens.
void Browser::unsplit(const UUID& id) {
    Publication publication(*this);
    const SidebarItem* found = itemAt(activeSpace(), id);
    if (!found || !found->asSplit()) return;
    // Dissolved by the split's own ID even when a member's ID was given, so a
    // visible split hands its visibility to its focused tab.
    const UUID splitID = found->id();
    changeActiveSpace([&](Space& space) {
        if (std::optional<SidebarPlace> place = space.location(splitID)) space.replaceSplit(splitID, *place);
    });
}

}  // namespace korvalin
