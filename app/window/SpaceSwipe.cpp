#include "window/SpaceSwipe.h"

#include <cmath>

namespace korvalin {

void SpaceSwipe::begin() {
    distance = 0;
    didSwitch = false;
    inGesture = true;
}

std::optional<int> SpaceSwipe::scroll(double dx, double dy) {
    if (!inGesture || didSwitch) return std::nullopt;
    // A mostly vertical step is scrolling the rows: it neither counts nor resets.
    if (std::abs(dx) <= std::abs(dy)) return std::nullopt;
    // The toolkit does not tell whether the desktop inverts the direction, so
    // steps count as reported: rightward ones lead to the next Space.
    distance -= dx;
    if (std::abs(distance) <= threshold) return std::nullopt;
    didSwitch = true;
    return distance < 0 ? 1 : -1;
}

}  // namespace korvalin
