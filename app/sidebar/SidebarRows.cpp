// The sidebar's lines and rows: the column as a list of lines, and the row
// that a recycled cell shows for an item of a section.

#include <algorithm>

#include "sidebar/SidebarCell.h"
#include "sidebar/SidebarStyle.h"
#include "sidebar/SidebarView.h"
#include "sidebar/SplitRow.h"
#include "sidebar/TabRow.h"
#include "store/Browser.h"

namespace korvalin {

// Lays the active Space out as one flat column, built afresh on each call. The 5 in the
// reservation stands for the fixed parts: 3 pinned and 4 unpinned items make 12 lines, while a
// Private Window with those 4 unpinned items shows just them, New Tab and the section's end, 6 in
// all.
void SidebarView::updateList() {
    const Space& space = browser_.activeSpace();
    std::vector<SidebarEntry> entries;
    entries.reserve(space.pinnedItems.size() + space.unpinnedItems.size() + 5);
    // A place is an index within the item's own section, not in the column: the first unpinned
    // item has place 0 whatever stands above it. The map is filled before setEntries, which binds
    // the cells in view at once, so that itemOf can already find the new places.
    itemPlaces_.clear();
    for (const auto* items : {&space.pinnedItems, &space.unpinnedItems})
        for (std::size_t n = 0; n < items->size(); ++n) itemPlaces_[(*items)[n].id()] = n;
    // A Private Window has neither Favorites nor a pinned section.
    if (!browser_.isPrivate()) {
        entries.push_back(SidebarEntry::of(favorites_));
        for (const SidebarItem& item : space.pinnedItems)
            entries.push_back(SidebarEntry::item(SidebarSection::pinned, item.id()));
        entries.push_back(SidebarEntry::of(pinnedSectionEnd_));
        entries.push_back(SidebarEntry::of(divider_));
    }
    entries.push_back(SidebarEntry::of(newTab_));
    for (const SidebarItem& item : space.unpinnedItems)
        entries.push_back(SidebarEntry::item(SidebarSection::unpinned, item.id()));
    entries.push_back(SidebarEntry::of(unpinnedSectionEnd_));
    list_.setEntries(std::move(entries));
}

// Gives a cell the widget for its line: the view's one widget for a fixed part, or a row for an
// item. When the item is no longer in its section, the cell keeps the child it has.
void SidebarView::bindEntry(SidebarCell& cell, const SidebarEntry& entry) {
    if (entry.part) return cell.setChild(entry.part);
    const SidebarItem* item = itemOf(entry);
    // A line about to go with the next update.
    if (!item) return;
    // Just a row is offered to row() for reuse. If the cell held a fixed part until now, null is
    // passed and a new row is made.
    cell.setChild(row(*item, entry.section, cell.holdsRow() ? cell.child() : nullptr), true);
}

// Tries the remembered place first and searches the section when that fails. If the item at place
// 0 was removed since the last update, an item remembered at 2 now stands at 1: the ID at 2
// differs, and the search finds it. The pointer leads into the Space's own list, so use it before
// that list changes. Null means the section no longer has the item.
const SidebarItem* SidebarView::itemOf(const SidebarEntry& entry) const {
    const ItemList& items = browser_.activeSpace()[entry.section];
    // The store may have changed since the last update: the place is only a guess.
    if (auto place = itemPlaces_.find(entry.id);
        place != itemPlaces_.end() && place->second < items.size() && items[place->second].id() == entry.id)
        return &items[place->second];
    auto found =
        std::find_if(items.begin(), items.end(), [&](const SidebarItem& item) { return item.id() == entry.id; });
    return found == items.end() ? nullptr : &*found;
}

// Makes the widget for a tab or a split, or binds `existing` again when it is already a row of the
// right kind. A cell going from a tab to a split fails the cast and gets a new row.
Gtk::Widget* SidebarView::row(const SidebarItem& item, SidebarSection in, Gtk::Widget* existing) {
    std::optional<SidebarItem> visible = browser_.visibleItem();
    bool isVisible = visible && visible->id() == item.id();
    SpaceColor color = browser_.activeSpace().color;

    if (const Tab* tab = item.asTab()) {
        TabRowData data{*tab,
                        isVisible,
                        picks_.contains(tab->id),
                        browser_.loadedTabIDs().contains(tab->id),
                        picks_.splitCount(tab->id, browser_),
                        browser_.reminder(tab->id),
                        browser_.isPrivate(),
                        color};
        // The actions run long after this call, when `item` may have moved or gone, so they
        // capture the ID by value and look the tab up again.
        UUID id = tab->id;
        auto moveAbove = [this, id, in](const UUID& dropped) { browser_.moveItem(dropped, in, id); };
        TabRowActions actions{
            .show = [this, id](bool withCtrl) { click(id, withCtrl); },
            .close = [this, id] { browser_.closeTab(id); },
            .togglePinned = [this, id] { browser_.isPinned(id) ? browser_.unpinTab(id) : browser_.pinTab(id); },
            .toggleReminder = [this, id] { browser_.toggleReminder(id); },
            .removeReminder = [this, id] { browser_.removeReminder(id); },
            .addToFavorites = [this, id] { browser_.addToFavorites(id); },
            .resetToHome = [this, id] { resetToHome_(id); },
            .split =
                [this] {
                    // This acts on all the picked tabs together, so it takes no ID of the row's
                    // own.
                    picks_.split(browser_);
                    scheduleUpdate();
                },
            .drop = moveAbove,
            // A drop that makes no split places the item above the row instead.
            .dropToSplit =
                [this, id, moveAbove](const UUID& dropped) {
                    if (!browser_.splitTab(dropped, id)) moveAbove(dropped);
                },
        };
        if (auto* row = dynamic_cast<TabRow*>(existing)) {
            row->bind(std::move(data), std::move(actions));
            return row;
        }
        return Gtk::make_managed<TabRow>(std::move(data), std::move(actions), favicons_);
    }

    // An item that is not a tab is a split, so the pointer is used unchecked.
    const Split& split = *item.asSplit();
    // The reminders start empty, and just the members that have one get an entry: a split of two
    // tabs with one reminder carries one.
    SplitRowData data{split, in == SidebarSection::pinned, isVisible, {}, browser_.isPrivate(), color};
    for (const Tab& member : split.tabs)
        if (auto reminder = browser_.reminder(member.id)) data.reminders.emplace(member.id, *reminder);
    UUID id = split.id;
    SplitRowActions actions{
        .show = [this](const UUID& tabID) { showTab(tabID); },
        .toggleReminder = [this](const UUID& tabID) { browser_.toggleReminder(tabID); },
        .removeReminder = [this](const UUID& tabID) { browser_.removeReminder(tabID); },
        .togglePinned = [this, id] { browser_.isPinned(id) ? browser_.unpinTab(id) : browser_.pinTab(id); },
        .unsplit = [this, id] { browser_.unsplit(id); },
        .close = [this, id] { browser_.closeSplit(id); },
        .drop = [this, id, in](const UUID& dropped) { browser_.moveItem(dropped, in, id); },
    };
    if (auto* row = dynamic_cast<SplitRow*>(existing)) {
        row->bind(std::move(data), std::move(actions));
        return row;
    }
    return Gtk::make_managed<SplitRow>(std::move(data), std::move(actions), favicons_);
}

// Null when the tab's line is off screen, and also for a member of a split, whose line goes by the
// split's ID.
TabRow* SidebarView::tabRow(const UUID& tabID) const {
    SidebarCell* cell = list_.cell(tabID);
    return cell ? dynamic_cast<TabRow*>(cell->child()) : nullptr;
}

SplitRow* SidebarView::splitRow(const UUID& splitID) const {
    SidebarCell* cell = list_.cell(splitID);
    return cell ? dynamic_cast<SplitRow*>(cell->child()) : nullptr;
}

}  // namespace korvalin
