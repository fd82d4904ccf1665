/*
 * Tries the pane on that side first, then the Space; a direction of zero counts as backwards.
 */
#include "window/SpaceNavigation.h"

#include "store/Browser.h"

namespace korvalin {

void showNeighbourSpace(Browser& browser, int direction) {
    if (browser.focusPane(direction > 0 ? SplitEdge::right : SplitEdge::left)) return;
    browser.switchSpace(direction > 0 ? 1 : -1);
}

}  // namespace korvalin
