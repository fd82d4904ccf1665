/*
 * Words the time left on a reminder, rounding to minutes before the text is formatted.
 */
#include "model/ReminderTimeLeft.h"

#include <cmath>

#include "base/DurationFormatter.h"

namespace korvalin {

std::string timeLeft(const Reminder& reminder, Date now) {
    if (reminder.isDue) return "due";
    // With 61 seconds left, ceil(1.02) gives 2 minutes, passed on below as 120 seconds.
    const double minutes = std::ceil(reminder.dueAt.secondsSince(now) / 60);
    // The negated comparison also sends a NaN to "due".
    if (!(minutes > 0)) return "due";
    return "in " + abbreviatedHoursAndMinutes(minutes * 60);
}

}  // namespace korvalin
