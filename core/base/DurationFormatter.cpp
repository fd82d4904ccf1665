#include "base/DurationFormatter.h"

#include <cmath>

namespace korvalin {

std::string abbreviatedHoursAndMinutes(double seconds) {
    const double minutes = std::isfinite(seconds) && seconds > 0 ? std::floor(seconds / 60) : 0;
    const long long hours = static_cast<long long>(minutes / 60);
    const long long rest = static_cast<long long>(minutes - hours * 60.0);
    if (hours == 0) return std::to_string(rest) + " min";
    std::string text = std::to_string(hours) + " hr";
    if (rest > 0) text += ", " + std::to_string(rest) + " min";
    return text;
}

}  // namespace korvalin
