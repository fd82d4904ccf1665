#pragma once

#include <gtkmm/box.h>
#include <gtkmm/label.h>

#include <string>

namespace korvalin {

// The sidebar popovers' common parts: a content column of a fixed width with
// an inset of 12, its heading, and the text shown in place of an empty list.
void setUpPopoverContent(Gtk::Box& content, int width);
Gtk::Label* makePopoverHeading(const std::string& text);
void setUpEmptyText(Gtk::Label& label, const std::string& text);
// Gives the keys to the first of `entries` whenever `content` opens, never to
// a header's "Clear All", where one Return would delete everything.
void focusFirstEntryOnOpen(Gtk::Widget& content, Gtk::Widget& entries);

}  // namespace korvalin
