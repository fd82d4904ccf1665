/*
 * Lists the store's reminders by group and rebuilds the rows when the groups differ from those
 * last shown. Store changes reach update() through pendingUpdate_, while a timer re-armed at each
 * minute changes the rows' time texts in place. A row's buttons act on the store alone; the list
 * then follows from the store's change signal.
 */
#include "reminders/RemindersView.h"

#include <glibmm/main.h>

#include <cmath>

#include "reminders/ReminderRow.h"
#include "sidebar/PopoverParts.h"
#include "sidebar/SidebarStyle.h"
#include "store/Browser.h"

namespace korvalin {

RemindersView::RemindersView(Browser& browser, std::function<void()> dismiss,
                             std::shared_ptr<FaviconLoader> favicons, Clock clock)
    : Gtk::Box(Gtk::Orientation::VERTICAL, 8),
      browser_(browser),
      dismiss_(std::move(dismiss)),
      favicons_(std::move(favicons)),
      clock_(std::move(clock)) {
    setUpPopoverContent(*this, width);
    auto* header = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 0);
    header->append(*makePopoverHeading("Reminders"));
    clearAll_.set_label("Clear All");
    clearAll_.set_has_frame(false);
    clearAll_.add_css_class("clear-all");
    // No confirmation: the popover stays open and shows the hint.
    clearAll_.signal_clicked().connect([this] { browser_.clearReminders(); });
    header->append(clearAll_);
    append(*header);

    setUpEmptyText(hint_, "Press Shift+Ctrl+R, or Ctrl+Alt-click a link, to be reminded of a Tab later.");
    append(hint_);

    scroller_.set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::AUTOMATIC);
    // The list is as tall as its rows up to listHeight, then it scrolls.
    scroller_.set_propagate_natural_height(true);
    scroller_.set_max_content_height(listHeight);
    scroller_.set_child(list_);
    append(scroller_);
    focusFirstEntryOnOpen(*this, list_);

    storeChanged_ = browser_.changed.connect(sigc::mem_fun(*this, &RemindersView::storeDidChange));
    // Fills the rows before the minute timer is armed, as its callback goes through them.
    update();
    scheduleMinute();
}

// Both callbacks use this view, and the store and the main loop can go on after it.
RemindersView::~RemindersView() {
    storeChanged_.disconnect();
    minuteTimer_.disconnect();
}

void RemindersView::storeDidChange(BrowserField field) {
    if (field == BrowserField::state || field == BrowserField::profiles || field == BrowserField::remindersCheckedAt)
        pendingUpdate_.request();
}

void RemindersView::update() {
    pendingUpdate_.cancel();
    std::vector<ReminderGroup> groups = browser_.reminders();
    const bool empty = groups.empty();
    hint_.set_visible(empty);
    clearAll_.set_visible(!empty);
    scroller_.set_visible(!empty);
    const SpaceColor color = browser_.activeSpace().color;
    setSpaceColorClass(clearAll_, color);
    // Equal groups keep their row widgets. The flag lets the first run through, as an empty store
    // would otherwise equal the still empty shown_.
    if (shownOnce_ && groups == shown_) return;
    shownOnce_ = true;
    shown_ = std::move(groups);
    while (Gtk::Widget* child = list_.get_first_child()) list_.remove(*child);
    // These are plain pointers to the rows just removed from the list, which owned them, so they
    // must be gone before the timer uses rows_ again.
    rows_.clear();
    const Date now = clock_();
    for (const ReminderGroup& group : shown_) {
        auto* heading = Gtk::make_managed<Gtk::Label>(group.name);
        heading->set_xalign(0);
        heading->add_css_class("reminder-group");
        heading->add_css_class("dim-label");
        list_.append(*heading);
        for (const Reminder& reminder : group.reminders) {
            Browser& store = browser_;
            // Copied, since the reminder sits in shown_, which the next rebuild replaces.
            const UUID id = reminder.id();
            ReminderRowActions actions{
                // The popover closes before the tab shows.
                [&store, id, dismiss = dismiss_] {
                    if (dismiss) dismiss();
                    store.showTab(id);
                },
                [&store, id] { store.removeReminder(id); },
                [&store, id] { store.closeTab(id); },
            };
            // The row keeps its own copy of the reminder and gets the same now as the others, so
            // all the times left are counted from one moment.
            auto* row = Gtk::make_managed<ReminderRow>(reminder, now, color, std::move(actions), favicons_);
            list_.append(*row);
            rows_.push_back(row);
        }
    }
}

// Waits for the rest of the current minute: at 125.5 seconds the remainder is 5.5, so the timer is
// set to 54,500 ms. Exactly on a minute it waits the full 60 seconds, not 0.
void RemindersView::scheduleMinute() {
    const double seconds = clock_().secondsSinceReferenceDate;
    const double untilNextMinute = 60 - std::fmod(seconds, 60);
    minuteTimer_ = Glib::signal_timeout().connect(
        [this] {
            const Date now = clock_();
            for (ReminderRow* row : rows_) row->setNow(now);
            // Measured from the clock again each time, so a late callback doesn't push the
            // following ones back.
            scheduleMinute();
            // Ends this timeout; minuteTimer_ already holds the next one.
            return false;
        },
        static_cast<unsigned>(std::ceil(untilNextMinute * 1000)));
}

}  // namespace korvalin
