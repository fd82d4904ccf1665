#include "sidebar/NavigationFace.h"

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

}  // namespace korvalin
