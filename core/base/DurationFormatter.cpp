/*
 * Turns seconds into English text by dividing by each unit, largest first, and passing the
 * remainder on to the next. Negative, infinite and NaN durations count as zero.
 */
#include "base/DurationFormatter.h"

#include <cmath>
#include <vector>

namespace korvalin {

namespace {

struct DurationUnit {
    long long seconds;
    const char* singular;
    const char* plural;
};

std::string count(long long value, const DurationUnit& unit) {
    return std::to_string(value) + " " + (value == 1 ? unit.singular : unit.plural);
}

}  // namespace

std::string DurationFormatter::string(double seconds, Units units) {
    static const DurationUnit day{86400, "day", "days"}, hour{3600, "hour", "hours"}, minute{60, "minute", "minutes"};
    // The largest unit has no upper bound: with hours and minutes, two days read "48 hours". The
    // list must run from large to small, as its last entry also serves for the zero text.
    const std::vector<DurationUnit> used = units == Units::daysAndHours ? std::vector<DurationUnit>{day, hour}
                                                                : std::vector<DurationUnit>{hour, minute};
    long long rest = std::isfinite(seconds) && seconds > 0 ? static_cast<long long>(seconds) : 0;
    std::string text;
    for (const DurationUnit& unit : used) {
        // 5400 seconds in hours and minutes: 1 hour leaves 1800, which is 30 minutes.
        long long value = rest / unit.seconds;
        rest %= unit.seconds;
        if (value == 0) continue;
        if (!text.empty()) text += ", ";
        text += count(value, unit);
    }
    // A duration shorter than the smallest unit reads as zero of it.
    return text.empty() ? count(0, used.back()) : text;
}

std::string abbreviatedHoursAndMinutes(double seconds) {
    // 7500 seconds are 125 minutes: 125 / 60 gives 2 hours, and 125 - 120 leaves 5 minutes.
    const double minutes = std::isfinite(seconds) && seconds > 0 ? std::floor(seconds / 60) : 0;
    const long long hours = static_cast<long long>(minutes / 60);
    const long long rest = static_cast<long long>(minutes - hours * 60.0);
    if (hours == 0) return std::to_string(rest) + " min";
    std::string text = std::to_string(hours) + " hr";
    if (rest > 0) text += ", " + std::to_string(rest) + " min";
    return text;
}

}  // namespace korvalin
