#pragma once

#include <gtkmm/popover.h>

namespace korvalin {

// Keeps a popover above or below its button inside the button's window: the
// desktop only keeps popups on the screen, so in a narrow window one centred
// on a sidebar button hung past the window's left edge. Shifted, the popover
// still points at its button.
void keepInsideWindow(Gtk::Popover& popover);
// Places it so once, now: for a popover whose content changed its width while open.
void placeInsideWindow(Gtk::Popover& popover);

// How far to shift a popover of `width` centred (or aligned by `align`) on
// the span from `anchorX` of `anchorWidth` so that it lies inside [0, `windowWidth`]
// with `inset` to spare; a popover wider than the window starts at its left edge.
int insideWindowShift(double anchorX, double anchorWidth, int width, Gtk::Align align, int windowWidth, int inset);

}  // namespace korvalin
