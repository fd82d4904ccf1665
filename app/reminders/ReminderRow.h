#pragma once

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/label.h>

#include <functional>
#include <memory>

#include "base/Date.h"
#include "model/Reminder.h"
#include "model/SpaceColor.h"

namespace korvalin {

class FaviconLoader;
class FaviconView;

// What a reminder row's click and buttons do.
struct ReminderRowActions {
    std::function<void()> show;
    std::function<void()> remove;
    std::function<void()> close;
};

// One reminder of the reminders popover: the tab's favicon and title, the
// time left, and buttons to remove the reminder and to close (or, for a
// pinned tab or Favorite, unload) the tab. A click elsewhere shows the tab.
class ReminderRow : public Gtk::Box {
public:
    ReminderRow(const Reminder& reminder, Date now, SpaceColor color, ReminderRowActions actions,
                std::shared_ptr<FaviconLoader> favicons);

    // The time-left text for another minute.
    void setNow(Date now);
    void click() { actions_.show(); }
    const UUID& tabID() const { return reminder_.tab.id; }
    std::string timeText() const { return time_.get_text(); }
    Gtk::Button& removeButton() { return *removeButton_; }
    Gtk::Button& closeButton() { return *closeButton_; }

private:
    Reminder reminder_;
    ReminderRowActions actions_;
    FaviconView* favicon_;
    Gtk::Label title_;
    Gtk::Label time_;
    Gtk::Button* removeButton_;
    Gtk::Button* closeButton_;
};

}  // namespace korvalin
