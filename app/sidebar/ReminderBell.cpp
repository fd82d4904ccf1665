/*
 * Shows a reminder as an icon button whose whole look follows from three fields: the reminder, the
 * Space colour and the hover state. A change to one of them ends in refresh(), which sets icon,
 * style classes and accessible texts anew. The tooltip goes its own way and asks the clock at each
 * query. A click only calls the callback; the bell keeps its reminder.
 */
#include "sidebar/ReminderBell.h"

#include "common/AccessibleText.h"
#include "model/ReminderTimeLeft.h"
#include "sidebar/RowParts.h"
#include "sidebar/SidebarStyle.h"
#include "sidebar/Symbols.h"

namespace korvalin {

ReminderBell::ReminderBell(std::function<void()> remove, Clock clock)
    : remove_(std::move(remove)), clock_(std::move(clock)) {
    set_has_frame(false);
    set_size_request(18, 18);
    set_valign(Gtk::Align::CENTER);
    add_css_class("row-button");
    add_css_class("reminder-bell");
    signal_clicked().connect([this] {
        if (remove_) remove_();
    });
    trackHover(*this, [this](bool hovered) { setHovered(hovered); });
    // Asked when the tooltip is about to show, so the time left is never stale.
    set_has_tooltip(true);
    signal_query_tooltip().connect([this](int, int, bool, const Glib::RefPtr<Gtk::Tooltip>& tooltip) {
        tooltip->set_text(helpText());
        return true;
    }, false);
    refresh();
}

void ReminderBell::set(const Reminder& reminder, SpaceColor color) {
    // A bell without a reminder differs from whatever is passed, so the first call gets through.
    if (reminder == reminder_ && color == color_) return;
    reminder_ = reminder;
    color_ = color;
    refresh();
}

void ReminderBell::setHovered(bool hovered) {
    isHovered_ = hovered;
    refresh();
}

std::string ReminderBell::helpText() const {
    if (!reminder_) return {};
    return statusText() + ". Click to remove it.";
}

std::string ReminderBell::statusText() const {
    if (!reminder_) return {};
    return "Reminder " + timeLeft(*reminder_, clock_());
}

const char* ReminderBell::symbol() const {
    // Hovering wins over being due, since a click would now remove the reminder.
    if (isHovered_) return symbols::removeReminder;
    return reminder_ && reminder_->isDue ? symbols::reminder : symbols::noReminder;
}

void ReminderBell::refresh() {
    set_icon_name(symbol());
    // Exactly one of "dim-label" and "due" is set: a due reminder under the pointer is dimmed, and
    // turns coloured again when the pointer leaves.
    const bool coloured = reminder_ && reminder_->isDue && !isHovered_;
    setStyleClass(*this, "dim-label", !coloured);
    setSpaceColorClass(*this, color_);
    setStyleClass(*this, "due", coloured);
    setAccessibleLabel(*this, statusText());
    setAccessibleDescription(*this, helpText());
}

}  // namespace korvalin
