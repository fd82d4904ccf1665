#pragma once

#include <giomm/menu.h>
#include <giomm/simpleactiongroup.h>
#include <gtkmm/button.h>
#include <gtkmm/widget.h>

#include <functional>
#include <string>

#include "sidebar/RowMenu.h"

namespace korvalin {

// The small icon button of the rows: borderless, 18 × 18, dimmed, with its help text.
Gtk::Button* makeRowButton(const char* symbol, const std::string& help, std::function<void()> action);
// Shows or hides a hover button while it keeps its room, so rows never move under the pointer.
void showOnHover(Gtk::Button& button, bool hovered);
// Sets a button's symbol only when it differs: GTK drops and looks up the icon
// again on every set, which a rebind of many rows paid for nothing.
void setButtonSymbol(Gtk::Button& button, const char* symbol);

// The action name a menu entry runs, "row.close" and the like.
std::string rowActionName(RowAction action);

// The menu model of the entries: each divider starts a new section; entries run
// `<prefix>.<action name>`, the prefix chosen per action.
Glib::RefPtr<Gio::Menu> rowMenuModel(const RowMenu& entries, const std::function<std::string(RowAction)>& prefix);

// Adds a plain action of that name to the group.
void addRowAction(const Glib::RefPtr<Gio::SimpleActionGroup>& group, RowAction action, std::function<void()> run);

// Calls `clicked` when the primary button is released over the widget (its
// own buttons take their clicks first).
void onPrimaryClick(Gtk::Widget& widget, std::function<void()> clicked);

// Lets the keyboard reach the widget: it takes the focus (with a ring while the
// keyboard moves it), and Return, Enter or Space on it calls `activate`, as a click does.
void activateFromKeyboard(Gtk::Widget& widget, std::function<void()> activate);

// Calls `entered` with true when the pointer enters the widget and false when it leaves.
void trackHover(Gtk::Widget& widget, std::function<void(bool)> entered);

// Lets the widget be dragged with the UUID of a tab or split as plain text;
// the pointer carries a picture of `shown` (the widget itself if null).
void attachDragPayload(Gtk::Widget& widget, std::function<std::string()> payload, Gtk::Widget* shown = nullptr);

}  // namespace korvalin
