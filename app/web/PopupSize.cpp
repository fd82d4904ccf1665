/*
 * Picks each side of a popup on its own: the asked or default length, raised to the minimum, then
 * capped by the monitor.
 */
#include "web/PopupSize.h"

#include <algorithm>

namespace korvalin {

namespace {

int side(std::optional<int> asked, int fallback, std::optional<int> monitor) {
    int value = std::max(asked.value_or(fallback), PopupSize::minimumSide);
    // A monitor side below 100 is ignored, so the cap can't undercut the minimum.
    if (monitor && *monitor >= PopupSize::minimumSide) value = std::min(value, *monitor);
    return value;
}

}  // namespace

PopupSize PopupSize::of(std::optional<int> width, std::optional<int> height, std::optional<int> monitorWidth,
                        std::optional<int> monitorHeight) {
    return PopupSize{side(width, defaultWidth, monitorWidth), side(height, defaultHeight, monitorHeight)};
}

}  // namespace korvalin
