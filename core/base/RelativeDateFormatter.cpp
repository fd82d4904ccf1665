/*
 * Words the distance between two times in a single unit, the largest that fits at least once,
 * rounded down. Months and years are fixed lengths of 30 and 365 days, not calendar ones.
 */
#include "base/RelativeDateFormatter.h"

#include <array>
#include <cmath>

namespace korvalin {

namespace {

struct RelativeUnit {
    const char* name;
    double seconds;
    // The named forms for one unit back and one ahead; none for small units.
    const char* last;
    const char* next;
};

constexpr double day = 86400;
// Must run from largest to smallest, as the first unit that fits is taken.
constexpr std::array<RelativeUnit, 7> units{{
    {"year", 365 * day, "last year", "next year"},
    {"month", 30 * day, "last month", "next month"},
    {"week", 7 * day, "last week", "next week"},
    {"day", day, "yesterday", "tomorrow"},
    {"hour", 3600, nullptr, nullptr},
    {"minute", 60, nullptr, nullptr},
    {"second", 1, nullptr, nullptr},
}};

}  // namespace

std::string RelativeDateFormatter::string(Date date, Date now) {
    double elapsed = now.secondsSince(date);
    bool past = elapsed >= 0;
    double magnitude = std::fabs(elapsed);
    for (const RelativeUnit& unit : units) {
        // 13 days hold one whole week, so a past date reads "last week"; 5400 seconds hold one
        // hour and read "1 hour ago".
        auto count = static_cast<long long>(std::floor(magnitude / unit.seconds));
        if (count < 1) continue;
        if (count == 1 && unit.last) return past ? unit.last : unit.next;
        std::string amount = std::to_string(count) + " " + unit.name + (count == 1 ? "" : "s");
        return past ? amount + " ago" : "in " + amount;
    }
    // Less than a second apart, in either direction.
    return "now";
}

}  // namespace korvalin
