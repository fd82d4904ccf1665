/*
 * Tests the arithmetic of a row of split panes. Fractions become divider positions, positions
 * become pane extents, extents become fractions again, and a drag moves one divider between its
 * neighbours. Fractions taken from extents must lead back to the same dividers, or panes would
 * creep with each round.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "web/PaneGeometry.h"

namespace korvalin::paneGeometry {
namespace {

struct DividerCase {
    std::vector<double> sizes;
    int total;
    std::vector<int> positions;
    std::vector<int> extents;
};

TEST(PaneGeometry, PlacesDividersAtTheStoredFractions) {
    // The dividers' own thickness is taken off first: 1002 with two dividers leaves 1000 to share,
    // so the second divider stands at 500 + 1 + 250 = 751.
    const DividerCase cases[] = {
        {{0.25, 0.75}, 1001, {250}, {250, 750}},
        {{0.5, 0.25, 0.25}, 1002, {500, 751}, {500, 250, 250}},
        {{0.5, 0.5}, 101, {50}, {50, 50}},
        {{1.0}, 500, {}, {500}},
    };
    for (const auto& c : cases) {
        auto positions = dividerPositions(c.sizes, c.total, 1);
        EXPECT_EQ(positions, c.positions) << c.total;
        EXPECT_EQ(childExtents(positions, c.total, 1), c.extents) << c.total;
    }
}

TEST(PaneGeometry, DividersStayInsideTheViewWhateverTheSizes) {
    const double inf = std::numeric_limits<double>::infinity();
    // Sizes are not scaled to a sum of 1: 50 of 1000 lies far outside, so the divider stops at
    // 1000 and the last pane gets 0. Negative, infinite and not-a-number sizes count as 0.
    const DividerCase cases[] = {
        {{50, 50}, 1001, {1000}, {1000, 0}},
        {{2147483.647, 1}, 1001, {1000}, {1000, 0}},
        {{1e7, 1, 1}, 1002, {1000, 1001}, {1000, 0, 0}},
        {{-3, 1}, 101, {0}, {0, 100}},
        {{std::nan(""), inf}, 101, {0}, {0, 100}},
        {{inf, 1}, 101, {0}, {0, 100}},
        {{0.5, 0.5}, 0, {0}, {0, 0}},
    };
    for (const auto& c : cases) {
        auto positions = dividerPositions(c.sizes, c.total, 1);
        EXPECT_EQ(positions, c.positions) << c.sizes[0];
        EXPECT_EQ(childExtents(positions, c.total, 1), c.extents) << c.sizes[0];
    }
}

TEST(PaneGeometry, SharesLeaveTheDividersOutAndAreAbsentWithoutExtent) {
    EXPECT_EQ(shares({300, 700}), (std::vector<double>{0.3, 0.7}));
    EXPECT_EQ(shares({}), std::nullopt);
    EXPECT_EQ(shares({0, 0}), std::nullopt);
    // Shares applied again land on the same dividers.
    auto positions = dividerPositions(*shares({250, 750}), 1001, 1);
    EXPECT_EQ(positions, std::vector<int>{250});
}

TEST(PaneGeometry, ADraggedDividerStaysBetweenItsNeighbours) {
    std::vector<int> positions{300, 600};
    EXPECT_EQ(movingDivider(positions, 0, 100, 901, 1, 40), (std::vector<int>{100, 600}));
    EXPECT_EQ(movingDivider(positions, 0, 10, 901, 1, 40), (std::vector<int>{40, 600}));
    // The next divider, less the minimum and the thickness, is the limit: 600 - 40 - 1 = 559. For
    // the last divider the view's end takes that part: 901 - 40 - 1 = 860.
    EXPECT_EQ(movingDivider(positions, 0, 700, 901, 1, 40), (std::vector<int>{559, 600}));
    EXPECT_EQ(movingDivider(positions, 1, 2000, 901, 1, 40), (std::vector<int>{300, 860}));
    // An index without a divider changes nothing.
    EXPECT_EQ(movingDivider(positions, 5, 10, 901, 1, 40), positions);
    // A pane already below the minimum may grow but not shrink further.
    EXPECT_EQ(movingDivider({20}, 0, 10, 100, 1, 40), std::vector<int>{20});
    EXPECT_EQ(movingDivider({20}, 0, 30, 100, 1, 40), std::vector<int>{30});
}

}  // namespace
}  // namespace korvalin::paneGeometry
