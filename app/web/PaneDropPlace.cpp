/*
 * Turns a point over a pane into the half a drop would take: the nearest side picks the half, and
 * the preview is that half drawn in by a fixed margin.
 */
#include "web/PaneDropPlace.h"

#include <array>
#include <utility>

namespace korvalin {

SplitEdge nearestEdge(const PaneRect& pane, double x, double y) {
    const std::array<std::pair<SplitEdge, double>, 4> distances{{
        {SplitEdge::left, x - pane.x},
        {SplitEdge::right, pane.x + pane.width - x},
        {SplitEdge::top, y - pane.y},
        {SplitEdge::bottom, pane.y + pane.height - y},
    }};
    auto nearest = distances[0];
    // The strict comparison keeps the earlier entry on a tie: the centre of a 100 by 100 pane is
    // 50 from all four sides and gives left.
    for (const auto& side : distances)
        if (side.second < nearest.second) nearest = side;
    return nearest.first;
}

PaneRect half(const PaneRect& pane, SplitEdge edge) {
    double halfWidth = pane.width / 2, halfHeight = pane.height / 2;
    switch (edge) {
        case SplitEdge::left:
            return {pane.x, pane.y, halfWidth, pane.height};
        case SplitEdge::right:
            // Takes what the left half leaves, so the two halves together cover the pane's width.
            return {pane.x + halfWidth, pane.y, pane.width - halfWidth, pane.height};
        case SplitEdge::top:
            return {pane.x, pane.y, pane.width, halfHeight};
        case SplitEdge::bottom:
            return {pane.x, pane.y + halfHeight, pane.width, pane.height - halfHeight};
    }
    return pane;
}

PaneRect dropPreviewFrame(const PaneRect& pane, SplitEdge edge) {
    constexpr double inset = 4;
    PaneRect frame = half(pane, edge);
    // For a 200 by 100 pane at the origin, the right half starts at x 100 and is 100 wide; its
    // frame starts at (104, 4) and measures 92 by 92.
    return {frame.x + inset, frame.y + inset, frame.width - 2 * inset, frame.height - 2 * inset};
}

}  // namespace korvalin
