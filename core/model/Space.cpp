/*
 * Finds, edits and takes apart the pinned and unpinned items of a Space. location turns an ID into
 * a section and index, and removeMember and replaceSplit work from that place, which holds only
 * until items are added to or removed from the section. updateTabs does its own walk, reading
 * through the const section and asking for mutable access only once a tab has really changed.
 */
#include "model/Space.h"

#include <algorithm>
#include <cassert>
#include <iterator>
#include <utility>

namespace korvalin {

std::optional<SidebarPlace> Space::location(const UUID& of) const {
    for (SidebarSection section : sidebarSectionAllCases) {
        const auto& items = (*this)[section];
        for (std::size_t index = 0; index < items.size(); ++index) {
            // A split's own ID and the IDs of its members give the same place, so callers must
            // look at the item to tell them apart.
            if (items[index].id() == of || items[index].containsTab(of)) return SidebarPlace{section, index};
        }
    }
    return std::nullopt;
}

std::optional<Tab> Space::removeMember(const UUID& tabID) {
    auto place = location(tabID);
    if (!place) return std::nullopt;
    Split* split = (*this)[place->section][place->index].asSplit();
    if (!split) return std::nullopt;
    std::optional<Tab> removed;
    for (const Tab& tab : split->tabs) {
        if (tab.id == tabID) {
            removed = tab;
            break;
        }
    }
    // Nothing was copied when tabID is the split's own ID, which location accepts but no member
    // carries.
    if (!removed) return std::nullopt;
    split->remove(tabID);
    // No item has been added to or removed from the section since the lookup, so *place still
    // points at this split.
    if (split->tabs.size() == 1) {
        UUID splitID = split->id;
        replaceSplit(splitID, *place);
    }
    return removed;
}

void Space::replaceSplit(const UUID& givenID, SidebarPlace at) {
    const UUID splitID = givenID;  // the caller's ID may live inside the item that is replaced
    auto& items = (*this)[at.section];
    assert(at.index < items.size());
    Split* found = items[at.index].asSplit();
    if (!found) return;
    // Moved out so that its tabs and focusedTabID outlive the erase below.
    Split split = std::move(*found);

    std::vector<SidebarItem> lone;
    lone.reserve(split.tabs.size());
    for (Tab& tab : split.tabs) {
        if (at.section == SidebarSection::pinned) {
            tab.homeURL = tab.url;
        } else {
            tab.homeURL.reset();
        }
        lone.push_back(SidebarItem::tab(std::move(tab)));
    }
    // erase returns the position after the split, and the tabs go in there: a split of two at
    // index 2 becomes lone tabs at 2 and 3.
    auto position = items.erase(items.begin() + static_cast<std::ptrdiff_t>(at.index));
    items.insert(position, std::make_move_iterator(lone.begin()), std::make_move_iterator(lone.end()));

    // The split's ID no longer names an item here, so its focused tab's ID takes over.
    if (visibleItemID == splitID) visibleItemID = split.focusedTabID;
}

void Space::updateTab(const UUID& tabID, const TabEdit& edit) {
    // updateTabs needs one entry in `found` for each edit. The result is dropped here, so an
    // unknown ID passes silently.
    std::vector<bool> found(1, false);
    updateTabs({{tabID, edit}}, found);
}

void Space::updateTabs(const std::vector<std::pair<UUID, TabEdit>>& edits, std::vector<bool>& found) {
    // Each edit goes to the first item holding its ID, as `location` finds it.
    std::size_t left = static_cast<std::size_t>(std::count(found.begin(), found.end(), false));
    for (SidebarSection section : sidebarSectionAllCases) {
        const ItemList& items = std::as_const(*this)[section];
        // `left` counts the edits still without an item, and the walk ends once it reaches 0.
        for (std::size_t index = 0; index < items.size() && left > 0; ++index) {
            for (std::size_t e = 0; e < edits.size(); ++e) {
                // Read afresh: an edit before may have made the section this copy's own.
                const SidebarItem& item = items[index];
                const UUID& id = edits[e].first;
                // An edit already marked found is skipped, so a later item with the same ID stays
                // untouched. Two edits for one ID both apply, in list order, the second seeing the
                // first one's result.
                if (found[e] || !(item.id() == id || item.containsTab(id))) continue;
                found[e] = true;
                --left;
                const Tab* current = item.findTab(id);
                // The ID is the split's own: it stays marked as found, but there is no tab to
                // edit.
                if (!current) continue;
                // The edit runs on a copy, so its result can be compared with the current tab
                // before any mutable access.
                Tab changed = *current;
                edits[e].second(changed);
                if (changed != *current)
                    (*this)[section][index].updateTab(id, [&](Tab& tab) { tab = std::move(changed); });
            }
        }
    }
}

namespace {

// Appends without clearing `out`, so sidebarTabs can call it for the pinned and then the unpinned
// items and get one list.
void appendTabs(std::vector<Tab>& out, const ItemList& items) {
    for (const SidebarItem& item : items) {
        if (const Tab* tab = item.asTab()) {
            out.push_back(*tab);
        } else {
            const auto& members = item.asSplit()->tabs;
            out.insert(out.end(), members.begin(), members.end());
        }
    }
}

}  // namespace

std::vector<Tab> Space::sidebarTabs() const {
    std::vector<Tab> tabs;
    appendTabs(tabs, pinnedItems);
    appendTabs(tabs, unpinnedItems);
    return tabs;
}

std::vector<Tab> Space::pinnedTabs() const {
    std::vector<Tab> tabs;
    appendTabs(tabs, pinnedItems);
    return tabs;
}

std::vector<Tab> Space::unpinnedTabs() const {
    std::vector<Tab> tabs;
    appendTabs(tabs, unpinnedItems);
    return tabs;
}

}  // namespace korvalin
