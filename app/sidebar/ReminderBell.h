#pragma once

#include <gtkmm/button.h>

#include <functional>
#include <optional>

#include "base/Clock.h"
#include "model/Reminder.h"
#include "model/SpaceColor.h"

namespace korvalin {

// The small bell of a tab that has a reminder: in the Space colour once the
// reminder is due, crossed while the pointer is over it; a click removes the
// reminder. Its help text says how long is left at the moment it is shown.
class ReminderBell : public Gtk::Button {
public:
    explicit ReminderBell(std::function<void()> remove, Clock clock = systemClock());

    void set(const Reminder& reminder, SpaceColor color);
    // The help text for the present minute.
    std::string helpText() const;
    // Its first sentence, which names the bell: "Reminder in 5m", "Reminder due".
    std::string statusText() const;
    const char* symbol() const;
    bool isHovered() const { return isHovered_; }
    void setHovered(bool hovered);

private:
    void refresh();

    std::function<void()> remove_;
    Clock clock_;
    std::optional<Reminder> reminder_;
    SpaceColor color_ = SpaceColor::blue;
    bool isHovered_ = false;
};

}  // namespace korvalin
