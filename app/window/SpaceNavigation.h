#pragma once

namespace korvalin {

class Browser;

// Next Space (+1) and Previous Space (-1): the focus first moves to the pane
// on that side of a split; only without one does the Space change (clamped
// at the first and the last Space).
void showNeighbourSpace(Browser& browser, int direction);

}  // namespace korvalin
