#include "sidebar/FavoriteTileLayout.h"

namespace korvalin::favoriteTileLayout {

std::string badgeText(std::int64_t unreadCount) {
    return unreadCount < 100 ? std::to_string(unreadCount) : "99+";
}

Frame reminderMarker(bool hasUnreadCount) {
    constexpr int outward = 6;
    int x = hasUnreadCount ? -outward : iconSize - markerSize + outward;
    return {x, -6, markerSize, markerSize};
}

Frame unreadBadge(int width, int height) {
    return {iconSize + badgeGap, -7, width, height};
}

}  // namespace korvalin::favoriteTileLayout
