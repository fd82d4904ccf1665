#pragma once

#include <gtkmm/dropdown.h>

#include <string>

namespace korvalin {

// Names a drop-down of texts for screen readers: the control by the label
// beside it, and each entry of its list by its own text, which the toolkit's
// own entries leave unnamed. The entries look as the toolkit's do, the chosen
// one checked.
void nameDropDown(Gtk::DropDown& picker, const std::string& label);

}  // namespace korvalin
