#pragma once

#include <gtkmm/popover.h>
#include <gtkmm/window.h>

#include <string>

namespace korvalin {

// Keeps the help text of a popover's widget out of the way while the popover
// is open: the tooltip shown when it opens closes, and none comes back over
// the popover until it closes again.
void quietTooltipWhileOpen(Gtk::Popover& popover);

// While `widget`'s tooltip is kept quiet by its open popover, holds a new
// help text for it until the popover closes and answers true: setting the text
// at once would turn the tooltip back on over the popover.
bool holdTooltipWhileQuiet(Gtk::Widget& widget, const std::string& text);

// The same for a dialog about to be shown over `under`: the help text of
// whatever is under the pointer there (the button that opened it) closes and
// stays away until the dialog is hidden. For a dialog shown once.
void quietTooltipWhileShown(Gtk::Window& dialog, Gtk::Window& under);

}  // namespace korvalin
