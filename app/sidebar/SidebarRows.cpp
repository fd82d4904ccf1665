// The sidebar's row factory: one row per item of a section, kept by the
// item's ID so that a row keeps its hover state while its item moves.

#include "sidebar/SidebarStyle.h"
#include "sidebar/SidebarView.h"
#include "sidebar/SplitRow.h"
#include "sidebar/TabRow.h"
#include "store/Browser.h"

namespace korvalin {

namespace {

const std::vector<SidebarItem>& itemsOf(const Space& space, SidebarSection which) {
    return which == SidebarSection::pinned ? space.pinnedItems.vector() : space.unpinnedItems.vector();
}

}  // namespace

void SidebarView::updateSection(SidebarSection which, Section& section) {
    std::map<UUID, Gtk::Widget*> rows;
    Gtk::Widget* previous = nullptr;
    for (const SidebarItem& item : itemsOf(browser_.activeSpace(), which)) {
        auto existing = section.rows.find(item.id());
        Gtk::Widget* kept = existing == section.rows.end() ? nullptr : existing->second;
        if (kept) section.rows.erase(existing);
        Gtk::Widget* widget = row(item, which, kept);
        if (widget != kept) {
            if (kept) section.box.remove(*kept);
            section.box.append(*widget);
        }
        if (previous)
            section.box.reorder_child_after(*widget, *previous);
        else
            section.box.reorder_child_at_start(*widget);
        previous = widget;
        rows[item.id()] = widget;
    }
    for (auto& [id, gone] : section.rows) section.box.remove(*gone);
    section.rows = std::move(rows);
}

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
        if (auto* row = dynamic_cast<TabRow*>(existing)) {
            row->update(std::move(data));
            return row;
        }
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
        return Gtk::make_managed<TabRow>(std::move(data), std::move(actions), favicons_);
    }

    const Split& split = *item.asSplit();
    SplitRowData data{split, in == SidebarSection::pinned, isVisible, {}, browser_.isPrivate(), color};
    for (const Tab& member : split.tabs)
        if (auto reminder = browser_.reminder(member.id)) data.reminders.emplace(member.id, *reminder);
    if (auto* row = dynamic_cast<SplitRow*>(existing)) {
        row->update(std::move(data));
        return row;
    }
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
    return Gtk::make_managed<SplitRow>(std::move(data), std::move(actions), favicons_);
}

TabRow* SidebarView::tabRow(const UUID& tabID) const {
    for (const Section* section : {&pinned_, &unpinned_})
        if (auto found = section->rows.find(tabID); found != section->rows.end())
            return dynamic_cast<TabRow*>(found->second);
    return nullptr;
}

SplitRow* SidebarView::splitRow(const UUID& splitID) const {
    for (const Section* section : {&pinned_, &unpinned_})
        if (auto found = section->rows.find(splitID); found != section->rows.end())
            return dynamic_cast<SplitRow*>(found->second);
    return nullptr;
}

}  // namespace korvalin
