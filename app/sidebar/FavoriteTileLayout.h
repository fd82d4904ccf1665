#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace korvalin {

// The arithmetic of the Favorites grid and its tiles, in pixels; frames are
// relative to the tile's 20 × 20 icon frame, y pointing down.
namespace favoriteTileLayout {

constexpr int iconSize = 20;
constexpr int markerSize = 13;
constexpr int spacing = 6;
constexpr int badgeGap = 2;

struct Frame {
    int x = 0, y = 0, width = 0, height = 0;
    friend bool operator==(const Frame&, const Frame&) = default;
};

// One column per Favorite, at most 4.
constexpr int columns(std::size_t favorites) {
    return favorites < 4 ? static_cast<int>(favorites) : 4;
}

// The unread badge's text: the count, or "99+" from 100.
std::string badgeText(std::int64_t unreadCount);

// The reminder bell sits on the top-right corner of the icon, or on the
// top-left one when the unread badge takes the right; 6 up and 6 outward.
Frame reminderMarker(bool hasUnreadCount);

// The unread badge at its own size at the top-right corner, 7 up and just
// beside the icon, so that it covers neither the favicon nor the letter.
Frame unreadBadge(int width, int height);

// The icon frame and the unread badge in a tile `tileWidth` × `tileHeight`,
// in the tile's coordinates. Without a badge the icon is centred. With one,
// the icon and the badge beside it are centred together where they fit;
// where they do not (four narrow columns), the badge takes the tile's
// top-right corner and the icon moves down below it, so that the badge
// covers neither its own icon nor the next tile's.
struct TilePlaces {
    Frame icon;
    Frame badge;
};
TilePlaces places(int tileWidth, int tileHeight, int badgeWidth, int badgeHeight);

}  // namespace favoriteTileLayout
}  // namespace korvalin
