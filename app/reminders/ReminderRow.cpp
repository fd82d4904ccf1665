/*
 * Builds one row of the reminder list: icon, title, time left and two buttons, with the same facts
 * given to assistive technology. The constructor sets everything that stays fixed, and setNow()
 * refreshes the time as it passes. Clicks and key presses on the row share one handler, while the
 * buttons call the supplied actions.
 */
#include "reminders/ReminderRow.h"

#include "common/AccessibleText.h"
#include "model/ReminderTimeLeft.h"
#include "sidebar/FaviconView.h"
#include "sidebar/RowParts.h"
#include "sidebar/SidebarStyle.h"
#include "sidebar/Symbols.h"

namespace korvalin {

// A pinned tab's second button says unload instead of close, but both variants call the same close
// action.
ReminderRow::ReminderRow(const Reminder& reminder, Date now, SpaceColor color, ReminderRowActions actions,
                         std::shared_ptr<FaviconLoader> favicons)
    : Glib::ObjectBase("KorvalinReminderRow"),
      Gtk::Box(Gtk::Orientation::HORIZONTAL, 8),
      reminder_(reminder),
      actions_(std::move(actions)),
      favicon_(Gtk::make_managed<FaviconView>(std::move(favicons), reminder.tab.faviconURL)),
      removeButton_(makeRowButton(symbols::removeReminder, "Remove Reminder", [this] { actions_.remove(); })),
      closeButton_(makeRowButton(reminder.tab.isPinned() ? symbols::unload : symbols::close,
                                 reminder.tab.isPinned() ? "Unload Tab" : "Close Tab", [this] { actions_.close(); })) {
    add_css_class("reminder-row");
    // The due look is set only here; setNow() changes the time text and leaves the style alone.
    setStyleClass(*this, "due", reminder.isDue);
    setSpaceColorClass(*this, color);
    set_tooltip_text(reminder.tab.url.absoluteString());
    title_.set_text(reminder.tab.title());
    // Return or a click shows the tab: told as a button named after it, its time left after.
    setAccessibleRole(*this, GTK_ACCESSIBLE_ROLE_BUTTON);
    setAccessibleLabel(*this, reminder.tab.title());
    // Of which tab: every row has the same two buttons.
    setAccessibleDescription(*removeButton_, reminder.tab.title());
    setAccessibleDescription(*closeButton_, reminder.tab.title());
    title_.set_ellipsize(Pango::EllipsizeMode::END);
    title_.set_single_line_mode(true);
    title_.set_xalign(0);
    // The title takes all spare width, which keeps the time and the buttons at the row's end, and
    // a long title is cut with an ellipsis.
    title_.set_hexpand(true);
    time_.add_css_class("caption");
    time_.add_css_class("reminder-time");
    if (!reminder.isDue) time_.add_css_class("dim-label");
    append(*favicon_);
    append(title_);
    append(time_);
    append(*removeButton_);
    append(*closeButton_);
    setNow(now);

    onPrimaryClick(*this, [this] { click(); });
    activateFromKeyboard(*this, [this] { click(); });
    trackHover(*this, [this](bool hovered) { setStyleClass(*this, "hovered", hovered); });
}

void ReminderRow::setNow(Date now) {
    time_.set_text(timeLeft(reminder_, now));
    // The description repeats the visible text, so both have to change together.
    setAccessibleDescription(*this, time_.get_text());
}

}  // namespace korvalin
