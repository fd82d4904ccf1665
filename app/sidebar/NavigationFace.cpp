/*
 * Supplies the icon, help text and action for the navigation buttons, and counts how many slots
 * fit in a width.
 */
#include "sidebar/NavigationFace.h"

#include <algorithm>

#include "sidebar/Symbols.h"

namespace korvalin {

NavigationFace backFace() {
    return {symbols::back, "Back (Ctrl+[)", windowActions::goBack};
}

NavigationFace forwardFace() {
    return {symbols::forward, "Forward (Ctrl+])", windowActions::goForward};
}

NavigationFace reloadFace(std::optional<double> focusedTabLoadingProgress) {
    // Only the presence of a value matters: a progress of 0 still gives Stop.
    if (focusedTabLoadingProgress) return {symbols::close, "Stop (Ctrl+.)", windowActions::stopLoading};
    return {symbols::reload, "Reload (Ctrl+R)", windowActions::reload};
}

int extensionsBarCapacity(double room, double slot) {
    if (slot <= 0 || room < slot) return 0;
    // Rounds down: 100 pixels of room with slots of 30 hold 3.
    return static_cast<int>(room / slot);
}

}  // namespace korvalin
