#pragma once

#include <string>

#include "base/Date.h"
#include "model/Reminder.h"

namespace korvalin {

// How long until the reminder falls due, in whole minutes rounded up, as the
// reminders list and the bell say it: "in 45 min", "in 2 hr, 5 min", or "due"
// once it is due or its time has passed.
std::string timeLeft(const Reminder& reminder, Date now);

}  // namespace korvalin
