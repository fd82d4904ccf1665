/*
 * Computes pixel frames for a tile's icon, unread badge and reminder marker; places() turns the
 * icon-relative badge frame into tile coordinates by adding the icon's origin.
 */
#include "sidebar/FavoriteTileLayout.h"

#include <algorithm>

namespace korvalin::favoriteTileLayout {

std::string badgeText(std::int64_t unreadCount) {
    return unreadCount < 100 ? std::to_string(unreadCount) : "99+";
}

Frame reminderMarker(bool hasUnreadCount) {
    constexpr int outward = 6;
    // On the right, 20 - 13 + 6 = 13, so the marker spans 13 to 26.
    int x = hasUnreadCount ? -outward : iconSize - markerSize + outward;
    return {x, -6, markerSize, markerSize};
}

Frame unreadBadge(int width, int height) {
    return {iconSize + badgeGap, -7, width, height};
}

TilePlaces places(int tileWidth, int tileHeight, int badgeWidth, int badgeHeight) {
    constexpr int inset = 2;
    Frame icon{(tileWidth - iconSize) / 2, (tileHeight - iconSize) / 2, iconSize, iconSize};
    if (badgeWidth <= 0) return {icon, {}};
    const int group = iconSize + badgeGap + badgeWidth;
    // A badge 16 wide makes a group of 38: a tile 60 wide holds it with the icon at x = 11, but
    // one 40 wide leaves only 36.
    if (group <= tileWidth - 2 * inset) {
        icon.x = (tileWidth - group) / 2;
        Frame badge = unreadBadge(badgeWidth, badgeHeight);
        return {icon, {icon.x + badge.x, icon.y + badge.y, badge.width, badge.height}};
    }
    const Frame badge{tileWidth - inset - badgeWidth, 0, badgeWidth, badgeHeight};
    icon.y = std::max(icon.y, badge.y + badgeHeight + 1);
    return {icon, badge};
}

}  // namespace korvalin::favoriteTileLayout
