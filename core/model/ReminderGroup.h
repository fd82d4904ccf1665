#pragma once

#include <string>
#include <vector>

#include "base/UUID.h"
#include "model/Reminder.h"

namespace korvalin {

// One heading of the reminders list: the favorites of a Profile (the Profile's
// ID) or the tabs of a Space (the Space's ID).
struct ReminderGroup {
    UUID id{};
    std::string name{};
    std::vector<Reminder> reminders{};  // in the order the store gives them

    friend bool operator==(const ReminderGroup&, const ReminderGroup&) = default;
};

}  // namespace korvalin
