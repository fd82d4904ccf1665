#pragma once

#include <gtkmm/widget.h>

#include <string>

namespace korvalin {

// Sets a widget's help text only when it differs. GTK 4.8 asks the X server
// for the pointer on every set, even with the same text, which made a Space
// switch's row rebinds wait on round trips; an empty text never sets one.
inline void setTooltipText(Gtk::Widget& widget, const std::string& text) {
    if (widget.get_tooltip_text().raw() == text) return;
    if (text.empty() && !widget.get_has_tooltip()) return;
    widget.set_tooltip_text(text);
}

}  // namespace korvalin
