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
    if (focusedTabLoadingProgress) return {symbols::close, "Stop (Ctrl+.)", windowActions::stopLoading};
    return {symbols::reload, "Reload (Ctrl+R)", windowActions::reload};
}

int extensionsBarCapacity(double topRowWidth) {
    // The division's integer part toward zero, as the row's fixed parts take 70 points and four 28-point slots.
    int slots = static_cast<int>((topRowWidth - 70) / 28);
    return std::max(0, slots - 4);
}

}  // namespace korvalin
