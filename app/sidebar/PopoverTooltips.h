#pragma once

#include <gtkmm/popover.h>
#include <gtkmm/window.h>

namespace korvalin {

// Keeps the help text of a popover's widget out of the way while the popover
// is open: the tooltip shown when it opens closes, and none comes back over
// the popover until it closes again.
void quietTooltipWhileOpen(Gtk::Popover& popover);

// The same for a dialog about to be shown over `under`: the help text of
// whatever is under the pointer there (the button that opened it) closes and
// stays away until the dialog is hidden. For a dialog shown once.
void quietTooltipWhileShown(Gtk::Window& dialog, Gtk::Window& under);

}  // namespace korvalin
