#include "sidebar/SplitMember.h"

#include <gtkmm/gestureclick.h>

#include "sidebar/FaviconView.h"
#include "sidebar/ReminderBell.h"
#include "sidebar/RowParts.h"
#include "sidebar/SidebarStyle.h"
#include "sidebar/SplitRow.h"
#include "sidebar/Symbols.h"

namespace korvalin {

SplitMember::SplitMember(SplitRow& row, Tab tab, std::shared_ptr<FaviconLoader> favicons)
    : Glib::ObjectBase("KorvalinSplitMember"),
      Gtk::Box(Gtk::Orientation::HORIZONTAL, 6),
      row_(row),
      tab_(std::move(tab)),
      favicon_(Gtk::make_managed<FaviconView>(std::move(favicons))),
      bell_(Gtk::make_managed<ReminderBell>([this] { row_.actions().removeReminder(tab_.id); })),
      memberActions_(Gio::SimpleActionGroup::create()) {
    add_css_class("split-member");
    set_hexpand(true);
    title_.set_ellipsize(Pango::EllipsizeMode::END);
    title_.set_single_line_mode(true);
    title_.set_xalign(0);
    title_.set_hexpand(true);
    append(*favicon_);
    append(title_);
    append(*bell_);

    auto click = Gtk::GestureClick::create();
    click->set_button(GDK_BUTTON_PRIMARY);
    click->signal_released().connect([this, click = click.get()](int, double, double) {
        click->set_state(Gtk::EventSequenceState::CLAIMED);
        row_.clickMember(tab_.id);
    });
    add_controller(click);
    activateFromKeyboard(*this, [this] { row_.clickMember(tab_.id); });
    attachDragPayload(*this, [this] { return tab_.id.string(); });

    addRowAction(memberActions_, RowAction::toggleReminder, [this] { row_.actions().toggleReminder(tab_.id); });
    insert_action_group("member", memberActions_);
    menu_.attach(*this, [this] {
        const SplitRowData& data = row_.data();
        return rowMenuModel(splitMemberMenu(data.reminder(tab_.id).has_value(), data.isPinned, data.isPrivate),
                            [](RowAction action) { return action == RowAction::toggleReminder ? "member" : "row"; });
    });
    update(tab_);
}

SplitMember::~SplitMember() {
}

void SplitMember::update(const Tab& tab) {
    tab_ = tab;
    const SplitRowData& data = row_.data();
    favicon_->setURL(tab.faviconURL);
    title_.set_text(tab.title());
    std::optional<Reminder> reminder = data.reminder(tab.id);
    bell_->set_visible(reminder.has_value());
    if (reminder) bell_->set(*reminder, data.color);
    setStyleClass(*this, "focused", data.isVisible && data.split.focusedTabID == tab.id);
}

}  // namespace korvalin
