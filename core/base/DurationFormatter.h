#pragma once

#include <string>

namespace korvalin {

// Writes a whole number of seconds in English with full unit names, leaving
// out units whose value is zero: "1 hour", "1 hour, 30 minutes", "7 days".
// Only the given units are used; what is smaller than the smallest of them is
// dropped, so nothing fractional is shown.
struct DurationFormatter {
    enum class Units { hoursAndMinutes, daysAndHours };

    static std::string string(double seconds, Units units);
};

// A duration in English hours and minutes, abbreviated, units of zero left
// out: "45 min", "1 hr", "2 hr, 5 min". Seconds are dropped; under a minute
// reads "0 min".
std::string abbreviatedHoursAndMinutes(double seconds);

}  // namespace korvalin
