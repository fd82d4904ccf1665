#pragma once

#include <gtkmm/widget.h>

#include <string>
#include <vector>

namespace korvalin {

// What a screen reader says for a control: its name and, after a pause, its
// description. Both are the words the control already shows or its help text
// carries. Setting the same words again costs nothing, so views may set them
// on every refresh (each change goes out on the accessibility bus).
void setAccessibleLabel(Gtk::Widget& widget, const std::string& label);
void setAccessibleDescription(Gtk::Widget& widget, const std::string& description);
// The name last given with setAccessibleLabel, empty when none was.
std::string accessibleLabel(Gtk::Widget& widget);
// The kind of control a reader announces; only before the widget is first shown.
void setAccessibleRole(Gtk::Widget& widget, GtkAccessibleRole role);
// Whether a row, tile or result is the one the view shows as chosen.
void setAccessibleSelected(Gtk::Widget& widget, bool selected);
// Whether a button that stands for one of several choices stands for the one in use.
void setAccessiblePressed(Gtk::Widget& widget, bool pressed);
// Whether a choice among several, read as a radio button, is the one chosen.
void setAccessibleChecked(Gtk::Widget& widget, bool checked);

// The states a row shows, as a reader says them one after the other: "Pinned, Unloaded".
std::string listOfStates(const std::vector<std::string>& states);

// A help text without the shortcut that ends it: "Back (Ctrl+[)" names the
// button "Back"; the help text itself stays the description.
std::string labelOfHelp(const std::string& help);
// Sets the help text and names the control after it.
void setHelpAndLabel(Gtk::Widget& widget, const std::string& help);

}  // namespace korvalin
