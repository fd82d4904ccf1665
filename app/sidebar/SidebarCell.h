#pragma once

#include <gtkmm/box.h>

namespace korvalin {

// The widget the sidebar's list recycles for its lines: it holds one row or
// one of the sidebar's parts at a time.
class SidebarCell : public Gtk::Box {
public:
    SidebarCell();

    Gtk::Widget* child() const { return child_; }
    // Whether the child is a row made for the cell rather than one of the sidebar's parts.
    bool holdsRow() const { return holdsRow_; }
    // Shows this widget instead of the one held; a part held by another cell moves here.
    void setChild(Gtk::Widget* widget, bool isRow = false);

private:
    Gtk::Widget* child_ = nullptr;
    bool holdsRow_ = false;
};

}  // namespace korvalin
