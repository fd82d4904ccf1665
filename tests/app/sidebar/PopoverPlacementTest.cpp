#include <gtest/gtest.h>

#include "sidebar/PopoverPlacement.h"

namespace korvalin {
namespace {

// Where a popover goes, across, given its button's place in the window.
TEST(PopoverPlacement, APopoverIsShiftedOnlyAsFarAsItTakesToStayInside) {
    struct Case {
        double anchorX, anchorWidth;
        int width;
        Gtk::Align align;
        int shift;
    };
    const Case cases[] = {
        {300, 24, 200, Gtk::Align::CENTER, 0},    // room on both sides: centred, as it was
        {10, 24, 200, Gtk::Align::CENTER, 84},    // near the left edge: starts at the inset
        {560, 24, 200, Gtk::Align::CENTER, -78},  // near the right edge: ends at the inset
        {10, 24, 200, Gtk::Align::START, 0},      // already starting at its button
        {10, 24, 200, Gtk::Align::END, 172},      // ending at its button would hang out
        {10, 24, 700, Gtk::Align::CENTER, 334},   // wider than the window: starts at the inset
    };
    for (const Case& each : cases)
        EXPECT_EQ(insideWindowShift(each.anchorX, each.anchorWidth, each.width, each.align, 600, 6), each.shift)
            << each.anchorX << " " << each.width;
}

}  // namespace
}  // namespace korvalin
