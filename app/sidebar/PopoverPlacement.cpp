/*
 * Shifts a popover sideways so that it stays within its window. On each show, placeInsideWindow()
 * finds the target's position in window coordinates and the popover's natural width, and
 * insideWindowShift() turns them into a horizontal offset. The vertical offset is kept as it was.
 */
#include "sidebar/PopoverPlacement.h"

#include <gtkmm/window.h>

#include <algorithm>
#include <cmath>

namespace korvalin {

namespace {

constexpr int inset = 6;

}  // namespace

void placeInsideWindow(Gtk::Popover& popover) {
    Gtk::Widget* anchor = popover.get_parent();
    auto* window = anchor ? dynamic_cast<Gtk::Window*>(anchor->get_root()) : nullptr;
    const Gtk::PositionType side = popover.get_position();
    // A popover to the left or right of its anchor is not placed by horizontal alignment, so this
    // arithmetic does not apply.
    if (!window || side == Gtk::PositionType::LEFT || side == Gtk::PositionType::RIGHT) return;
    Gdk::Rectangle target(0, 0, anchor->get_width(), anchor->get_height());
    popover.get_pointing_to(target);
    double x = 0, y = 0;
    if (!anchor->translate_coordinates(*window, target.get_x(), target.get_y(), x, y)) return;
    int minimum = 0, natural = 0, ignored = 0;
    popover.measure(Gtk::Orientation::HORIZONTAL, -1, minimum, natural, ignored, ignored);
    int offsetX = 0, offsetY = 0;
    popover.get_offset(offsetX, offsetY);
    const int shift =
        insideWindowShift(x, target.get_width(), natural, popover.get_halign(), window->get_width(), inset);
    // The shift is worked out from the unshifted position, so it replaces the old offset instead
    // of adding to it, and repeated calls agree.
    if (shift != offsetX) popover.set_offset(shift, offsetY);
}

int insideWindowShift(double anchorX, double anchorWidth, int width, Gtk::Align align, int windowWidth, int inset) {
    // Centred on an anchor 20 wide at x = 0, a popover 200 wide would start at -90; with an inset
    // of 6 the shift is 96.
    double left = anchorX + (anchorWidth - width) / 2.0;
    if (align == Gtk::Align::START) left = anchorX;
    if (align == Gtk::Align::END) left = anchorX + anchorWidth - width;
    const double lowest = inset;
    // If the popover is too wide for the window, the upper bound would fall below the lower one,
    // which std::clamp does not allow. Raising it to the inset keeps the left edge in view.
    const double highest = std::max(lowest, static_cast<double>(windowWidth - inset - width));
    return static_cast<int>(std::lround(std::clamp(left, lowest, highest) - left));
}

void keepInsideWindow(Gtk::Popover& popover) {
    // Placed again at each opening: the window and the popover's content change in between.
    popover.signal_show().connect([&popover] { placeInsideWindow(popover); });
}

}  // namespace korvalin
