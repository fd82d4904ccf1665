#pragma once

#include <string>

#include "base/Clock.h"
#include "base/Date.h"

namespace korvalin {

// Says in English how long ago (or how far ahead) a time is, counted in the
// largest whole unit that fits, with names for the nearest of each unit:
// "now", "5 seconds ago", "2 hours ago", "yesterday", "last week", "in 3 days".
class RelativeDateFormatter {
public:
    explicit RelativeDateFormatter(Clock clock) : clock_(std::move(clock)) {}

    // The time relative to the clock's present.
    std::string string(Date date) const { return string(date, clock_()); }
    // The time relative to `now`.
    static std::string string(Date date, Date now);

private:
    Clock clock_;
};

}  // namespace korvalin
