#pragma once

#include <gtkmm/popover.h>

namespace korvalin {

// Keeps the help text of a popover's widget out of the way while the popover
// is open: the tooltip shown when it opens closes, and none comes back over
// the popover until it closes again.
void quietTooltipWhileOpen(Gtk::Popover& popover);

}  // namespace korvalin
