#include <gtest/gtest.h>

#include "web/PaneDropPlace.h"

namespace korvalin {
namespace {

TEST(PaneDropPlace, TheNearestSideWinsAndTiesGoLeftRightTopBottom) {
    struct Case {
        PaneRect pane;
        double x, y;
        SplitEdge edge;
    };
    const Case cases[] = {
        // 10 from the left and 10 from the top: left comes first.
        {{0, 0, 600, 400}, 10, 10, SplitEdge::left},
        // The centre of a square is as far from every side.
        {{0, 0, 400, 400}, 200, 200, SplitEdge::left},
        // Equally near the top and the bottom, nearer than the sides.
        {{0, 0, 600, 100}, 300, 50, SplitEdge::top},
        {{0, 0, 600, 400}, 590, 200, SplitEdge::right},
        // The y axis points down: a point near y = 0 is near the top.
        {{100, 50, 600, 400}, 400, 60, SplitEdge::top},
        {{100, 50, 600, 400}, 400, 440, SplitEdge::bottom},
    };
    for (const Case& c : cases) EXPECT_EQ(nearestEdge(c.pane, c.x, c.y), c.edge) << c.x << ", " << c.y;
}

TEST(PaneDropPlace, ThePreviewIsTheChosenHalfFourInside) {
    PaneRect pane{0, 0, 600, 400};
    EXPECT_EQ(dropPreviewFrame(pane, SplitEdge::right), (PaneRect{304, 4, 292, 392}));
    EXPECT_EQ(dropPreviewFrame(pane, SplitEdge::left), (PaneRect{4, 4, 292, 392}));
    EXPECT_EQ(dropPreviewFrame(pane, SplitEdge::top), (PaneRect{4, 4, 592, 192}));
    EXPECT_EQ(dropPreviewFrame(pane, SplitEdge::bottom), (PaneRect{4, 204, 592, 192}));
    EXPECT_EQ(half(PaneRect{10, 20, 301, 100}, SplitEdge::right), (PaneRect{160.5, 20, 150.5, 100}));
}

}  // namespace
}  // namespace korvalin
