#include <gtest/gtest.h>

#include "sidebar/FavoriteTileLayout.h"

namespace korvalin::favoriteTileLayout {
namespace {

TEST(FavoriteTileLayout, OneColumnPerFavoriteUpToFour) {
    const int expected[] = {0, 1, 2, 3, 4, 4, 4};
    for (std::size_t n = 0; n < std::size(expected); ++n) EXPECT_EQ(columns(n), expected[n]) << n;
}

TEST(FavoriteTileLayout, TheBadgeCountsToNinetyNine) {
    EXPECT_EQ(badgeText(7), "7");
    EXPECT_EQ(badgeText(99), "99");
    EXPECT_EQ(badgeText(100), "99+");
    EXPECT_EQ(badgeText(12345), "99+");
}

TEST(FavoriteTileLayout, TheBellMovesLeftWhenTheBadgeTakesTheRight) {
    // Alone: its right edge 6 beyond the icon's right edge, 6 above the top.
    Frame alone = reminderMarker(false);
    EXPECT_EQ(alone, (Frame{13, -6, 13, 13}));
    EXPECT_EQ(alone.x + alone.width, iconSize + 6);
    // Beside a count: its left edge 6 beyond the icon's left edge.
    EXPECT_EQ(reminderMarker(true), (Frame{-6, -6, 13, 13}));
    // The badge keeps its own size and stands beside the icon, never over it.
    for (int width : {16, 24, 30}) {
        Frame badge = unreadBadge(width, 16);
        EXPECT_EQ(badge, (Frame{iconSize + 2, -7, width, 16}));
        EXPECT_GT(badge.x, iconSize);
    }
}

}  // namespace
}  // namespace korvalin::favoriteTileLayout
