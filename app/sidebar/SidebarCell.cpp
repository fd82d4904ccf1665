#include "sidebar/SidebarCell.h"

namespace korvalin {

SidebarCell::SidebarCell() : Gtk::Box(Gtk::Orientation::VERTICAL) {
}

void SidebarCell::setChild(Gtk::Widget* widget, bool isRow) {
    holdsRow_ = widget && isRow;
    if (widget == child_) return;
    // Rows are managed and go with their cell; the parts are the sidebar's own and only move.
    if (child_) remove(*child_);
    child_ = widget;
    if (!widget) return;
    if (auto* other = dynamic_cast<SidebarCell*>(widget->get_parent())) other->setChild(nullptr);
    append(*widget);
}

}  // namespace korvalin
