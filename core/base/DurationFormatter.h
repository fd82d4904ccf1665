#pragma once

#include <string>

namespace korvalin {

// A duration in English hours and minutes, abbreviated, units of zero left
// out: "45 min", "1 hr", "2 hr, 5 min". Seconds are dropped; under a minute
// reads "0 min".
std::string abbreviatedHoursAndMinutes(double seconds);

}  // namespace korvalin
