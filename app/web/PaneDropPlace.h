#pragma once

#include "model/SplitLayout.h"

namespace korvalin {

// A rectangle in the page area's coordinates, y pointing down.
struct PaneRect {
    double x = 0, y = 0, width = 0, height = 0;

    bool contains(double px, double py) const { return px >= x && px < x + width && py >= y && py < y + height; }
    friend bool operator==(const PaneRect&, const PaneRect&) = default;
};

// The side of the pane nearest to the point; on a tie the first of left,
// right, top, bottom.
SplitEdge nearestEdge(const PaneRect& pane, double x, double y);

// The half of the pane on that side.
PaneRect half(const PaneRect& pane, SplitEdge edge);

// What the drop preview covers: that half, 4 inside on every side.
PaneRect dropPreviewFrame(const PaneRect& pane, SplitEdge edge);

}  // namespace korvalin
