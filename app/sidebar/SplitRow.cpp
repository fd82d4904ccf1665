/*
 * Lays out one split as a drag handle, a strip of member widgets and a close button. New data
 * arrives in dataChanged(), which updates the members in place or rebuilds them, and then
 * refresh() redraws the row's own parts. Members never hold the row's data: memberData() derives a
 * copy for each tab, and memberActions() leads their requests back to the row's actions with the
 * tab's id added.
 */
#include "sidebar/SplitRow.h"

#include <algorithm>

#include "common/AccessibleText.h"
#include "sidebar/ItemDrop.h"
#include "sidebar/RowParts.h"
#include "sidebar/SidebarStyle.h"
#include "sidebar/SplitMember.h"
#include "sidebar/Symbols.h"
#include "sidebar/TooltipText.h"

namespace korvalin {

std::optional<Reminder> SplitRowData::reminder(const UUID& ofTab) const {
    auto found = reminders.find(ofTab);
    if (found == reminders.end()) return std::nullopt;
    return found->second;
}

SplitRow::SplitRow(SplitRowData data, SplitRowActions actions, std::shared_ptr<FaviconLoader> favicons)
    : SidebarRowBase(Gtk::Orientation::HORIZONTAL, 2, std::move(data), std::move(actions)),
      favicons_(std::move(favicons)),
      members_(Gtk::Orientation::HORIZONTAL, 2),
      closeButton_(makeRowButton(symbols::close, "", [this] { actions_.close(); })) {
    add_css_class("split-row");
    handle_.set_from_icon_name(symbols::dragHandle);
    handle_.set_size_request(10, -1);
    handle_.set_tooltip_text("Drag to move the Split");
    handle_.add_css_class("dim-label");
    // The handle carries the split's id while a member carries its tab's, so where a drag starts
    // decides what is moved.
    attachDragPayload(
        handle_, [this] { return data_.split.id.string(); }, this);
    attachItemDropDestination(
        *this,
        [this](const UUID& id) {
            if (actions_.drop) actions_.drop(id);
        },
        [this](bool targeted) { setStyleClass(*this, "drop-target", targeted); });
    members_.set_hexpand(true);
    members_.set_homogeneous(true);
    append(handle_);
    append(members_);
    append(*closeButton_);

    trackRowHover();
    addMenuAction(RowAction::togglePinned, [this] { actions_.togglePinned(); });
    addMenuAction(RowAction::unsplit, [this] { actions_.unsplit(); });
    addMenuAction(RowAction::close, [this] { actions_.close(); });
    attachMenu("row", [this] { return splitMenu(data_.isPinned, data_.isPrivate); });
    rebuildMembers();
    refresh();
}

SplitRow::~SplitRow() {}

void SplitRow::dataChanged(const SplitRowData& before) {
    // Order counts as well as content: A, B turning into B, A is a rebuild. The sizes are compared
    // first because this form of std::equal reads as many tabs from the old list as the new one
    // has.
    bool sameMembers = data_.split.tabs.size() == before.split.tabs.size() &&
                       std::equal(data_.split.tabs.begin(), data_.split.tabs.end(), before.split.tabs.begin(),
                                  [](const Tab& a, const Tab& b) { return a.id == b.id; });
    if (sameMembers) {
        std::size_t index = 0;
        // rebuildMembers() appends one SplitMember per tab in order and nothing else goes into
        // members_, so the cast holds and the index keeps widget and tab paired.
        for (Gtk::Widget* child = members_.get_first_child(); child; child = child->get_next_sibling())
            static_cast<SplitMember*>(child)->update(memberData(data_.split.tabs[index++]));
    } else {
        rebuildMembers();
    }
    refresh();
}

void SplitRow::rebuildMembers() {
    while (Gtk::Widget* child = members_.get_first_child()) members_.remove(*child);
    for (const Tab& tab : data_.split.tabs)
        members_.append(*Gtk::make_managed<SplitMember>(memberData(tab), memberActions(tab.id), favicons_));
}

SplitMemberData SplitRow::memberData(const Tab& tab) const {
    // A split remembers its focused tab while it is not shown, so focus is marked only when the
    // split is also visible.
    return {
        .tab = tab,
        .reminder = data_.reminder(tab.id),
        .isFocused = data_.isVisible && data_.split.focusedTabID == tab.id,
        .isPinned = data_.isPinned,
        .isPrivate = data_.isPrivate,
        .color = data_.color,
    };
}

// The id is copied into the actions and stays right for the widget's life, since a change of ids
// or their order makes new widgets.
SplitMemberActions SplitRow::memberActions(const UUID& tabID) {
    return {
        .show = [this, tabID] { actions_.show(tabID); },
        .toggleReminder = [this, tabID] { actions_.toggleReminder(tabID); },
        .removeReminder = [this, tabID] { actions_.removeReminder(tabID); },
    };
}

void SplitRow::refresh() {
    // The handle keeps its place while hidden.
    handle_.set_opacity(isHovered_ ? 1 : 0);
    showOnHover(*closeButton_, isHovered_);
    // The button calls close for pinned and unpinned splits alike; only its symbol and words
    // differ.
    setButtonSymbol(*closeButton_, data_.isPinned ? symbols::unload : symbols::close);
    setTooltipText(*closeButton_, data_.isPinned ? "Unload Split" : "Close Split");
    setAccessibleLabel(*closeButton_, data_.isPinned ? "Unload Split" : "Close Split");
    // Being visible wins over hovering, so the shown split keeps its fill under the pointer.
    setRowFill(*this, data_.isVisible ? TabRowFill::visible : isHovered_ ? TabRowFill::hovered : TabRowFill::clear);
}

}  // namespace korvalin
