/*
 * Builds one tab's part of a split row from a favicon, a title and a reminder bell, and wires
 * click, keyboard, drag and menu to the actions it was given. The constructor sets up what stays
 * fixed, while refresh() writes what depends on data_ and so has to cover every field that shows.
 */
#include "sidebar/SplitMember.h"

#include "common/AccessibleText.h"
#include "sidebar/FaviconView.h"
#include "sidebar/ReminderBell.h"
#include "sidebar/RowParts.h"
#include "sidebar/SidebarStyle.h"
#include "sidebar/Symbols.h"

namespace korvalin {

SplitMember::SplitMember(SplitMemberData data, SplitMemberActions actions, std::shared_ptr<FaviconLoader> favicons)
    : Glib::ObjectBase("KorvalinSplitMember"),
      SidebarRowBase(Gtk::Orientation::HORIZONTAL, 6, std::move(data), std::move(actions)),
      favicon_(Gtk::make_managed<FaviconView>(std::move(favicons))),
      bell_(Gtk::make_managed<ReminderBell>([this] { actions_.removeReminder(); })) {
    add_css_class("split-member");
    setAccessibleRole(*this, GTK_ACCESSIBLE_ROLE_TAB);
    set_hexpand(true);
    title_.set_ellipsize(Pango::EllipsizeMode::END);
    title_.set_single_line_mode(true);
    title_.set_xalign(0);
    title_.set_hexpand(true);
    append(*favicon_);
    append(title_);
    append(*bell_);

    // The actions are called without a test for empty, so whoever creates a member must supply all
    // three.
    onPrimaryClick(*this, [this] { actions_.show(); });
    activateFromKeyboard(*this, [this] { actions_.show(); });
    // The payload is the tab's own id, not the split's, so a drag from here carries this tab
    // alone.
    attachDragPayload(*this, [this] { return data_.tab.id.string(); });

    addMenuAction(RowAction::toggleReminder, [this] { actions_.toggleReminder(); });
    // The split's own entries run in the split row's group.
    attachMenu("member",
               [this] { return splitMemberMenu(data_.reminder.has_value(), data_.isPinned, data_.isPrivate); });
    refresh();
}

SplitMember::~SplitMember() {
}

void SplitMember::refresh() {
    const Tab& tab = data_.tab;
    favicon_->setURL(tab.faviconURL);
    title_.set_text(tab.title());
    bell_->set_visible(data_.reminder.has_value());
    // Comes before the description below, which takes its reminder words from the bell's
    // statusText().
    if (data_.reminder) bell_->set(*data_.reminder, data_.color);
    setStyleClass(*this, "focused", data_.isFocused);
    setAccessibleLabel(*this, tab.title());
    setAccessibleDescription(
        *this, listOfStates({data_.isPinned ? "Pinned" : "", "Split", data_.reminder ? bell_->statusText() : ""}));
    setAccessibleSelected(*this, data_.isFocused);
}

}  // namespace korvalin
