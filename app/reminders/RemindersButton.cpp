/*
 * Draws the bell with its badge and fills the popover anew at each opening. A store change doesn't
 * redraw at once: the handler leaves a request with pendingUpdate_, whose callback is update(),
 * and that reads the reminders and the due count afresh. The content gets a callback that pops the
 * popover down, so it can close what holds it.
 */
#include "reminders/RemindersButton.h"

#include "common/AccessibleText.h"
#include "reminders/RemindersView.h"
#include "sidebar/PopoverPlacement.h"
#include "sidebar/PopoverTooltips.h"
#include "sidebar/SidebarStyle.h"
#include "sidebar/Symbols.h"
#include "store/Browser.h"

namespace korvalin {

RemindersButton::RemindersButton(Browser& browser, std::shared_ptr<FaviconLoader> favicons)
    : browser_(browser), favicons_(std::move(favicons)) {
    set_has_frame(false);
    set_always_show_arrow(false);
    set_size_request(26, 24);
    setHelpAndLabel(*this, "Reminders");
    add_css_class("reminders-button");
    symbol_.set_from_icon_name(symbols::reminder);
    face_.add_css_class("reminders-face");
    face_.set_child(symbol_);
    badge_.add_css_class("reminders-badge");
    // Clicks on the badge pass through to the button beneath it.
    badge_.set_can_target(false);
    face_.add_overlay(badge_);
    // The badge sits over the bell's top-trailing corner, partly outside it.
    face_.signal_get_child_position().connect(
        [this](Gtk::Widget* child, Gdk::Rectangle& allocation) {
            // False leaves any other child to the overlay's own placement.
            if (child != &badge_) return false;
            int minimum = 0, natural = 0, ignored = 0;
            badge_.measure(Gtk::Orientation::HORIZONTAL, -1, minimum, natural, ignored, ignored);
            int height = 0;
            badge_.measure(Gtk::Orientation::VERTICAL, -1, minimum, height, ignored, ignored);
            const int width = std::max(natural, 14);
            // With a face 26 wide and a badge 14 wide, x is 26 - 14 + 8 = 20: the badge ends at
            // 34, 8 past the face, and starts 6 above it.
            allocation = Gdk::Rectangle(face_.get_width() - width + 8, -6, width, std::max(height, 14));
            return true;
        },
        false);
    set_child(face_);
    popover_ = Gtk::make_managed<Gtk::Popover>();
    set_popover(*popover_);
    quietTooltipWhileOpen(*popover_);
    // Told as a dialog of its own when it opens, as the Archive is.
    setAccessibleRole(*popover_, GTK_ACCESSIBLE_ROLE_DIALOG);
    setAccessibleLabel(*popover_, "Reminders");
    keepInsideWindow(*popover_);
    set_direction(Gtk::ArrowType::UP);
    // The content is made for each opening and dropped with the next one.
    set_create_popup_func([this] {
        popover_->set_child(*Gtk::make_managed<RemindersView>(
            browser_, [this] { popover_->popdown(); }, favicons_));
    });
    storeChanged_ = browser_.changed.connect([this](BrowserField field) {
        if (field == BrowserField::state || field == BrowserField::profiles ||
            field == BrowserField::remindersCheckedAt)
            pendingUpdate_.request();
    });
    // The signal tells of later changes only, so the first state is read here.
    update();
}

// The store is held by reference and the handler captures this, so the connection must not outlast
// the button.
RemindersButton::~RemindersButton() {
    storeChanged_.disconnect();
}

// Null until the popover has had content.
RemindersView* RemindersButton::view() const {
    return dynamic_cast<RemindersView*>(popover_->get_child());
}

void RemindersButton::update() {
    // This run covers whatever a waiting request would have brought.
    pendingUpdate_.cancel();
    const bool hasReminders = !browser_.reminders().empty();
    const int due = browser_.dueReminderCount();
    setStyleClass(*this, "has-reminders", hasReminders);
    symbol_.set_from_icon_name(hasReminders ? symbols::reminder : symbols::noReminder);
    setStyleClass(face_, "dim-label", !hasReminders);
    badge_.set_visible(due >= 1);
    // Set even at 0, when the badge is hidden; badgeText() checks the visibility first.
    badge_.set_text(std::to_string(due));
    if (!browser_.isPrivate()) {
        setSpaceColorClass(*this, browser_.activeSpace().color);
        setSpaceColorClass(badge_, browser_.activeSpace().color);
    }
}

}  // namespace korvalin
