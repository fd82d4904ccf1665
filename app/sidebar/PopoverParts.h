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

}  // namespace korvalin
