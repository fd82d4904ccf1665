#pragma once

#include <gtkmm/widget.h>

#include <string>

#include "sidebar/PopoverTooltips.h"

namespace korvalin {

// Sets a widget's help text only when it differs. GTK 4.8 asks the X server
// for the pointer on every set, even with the same text, which made a Space
// switch's row rebinds wait on round trips; an empty text never sets one.
inline void setTooltipText(Gtk::Widget& widget, const std::string& text) {
    if (widget.get_tooltip_text().raw() == text) return;
    if (holdTooltipWhileQuiet(widget, text)) return;
    if (text.empty() && !widget.get_has_tooltip()) return;
    // GTK asks only for a shown widget; one in no window yet, as a row being
    // made, cannot be under the pointer, so it is set while hidden.
    if (!widget.get_root() && widget.get_visible()) {
        widget.set_visible(false);
        widget.set_tooltip_text(text);
        widget.set_visible(true);
        return;
    }
    widget.set_tooltip_text(text);
}

}  // namespace korvalin
