#pragma once

#include <gtkmm/cssprovider.h>
#include <gtkmm/widget.h>

#include <string>

#include "model/SpaceColor.h"
#include "sidebar/RowMenu.h"

namespace korvalin {

// The colour drawn for a Space colour, as CSS hex text ("#3584e4").
std::string spaceColorHex(SpaceColor color);

// The sidebar's style sheet: Space tints, row fills, the address field.
std::string sidebarStyleSheet();
Glib::RefPtr<Gtk::CssProvider> makeSidebarStyle();

// Puts the one fill class of a row on it, taking any other off.
void setRowFill(Gtk::Widget& row, TabRowFill fill);
// Puts the one "space-<colour>" class on the widget, taking any other off.
void setSpaceColorClass(Gtk::Widget& widget, SpaceColor color);
// Adds or removes a style class.
void setStyleClass(Gtk::Widget& widget, const char* name, bool on);

}  // namespace korvalin
