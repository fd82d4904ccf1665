#pragma once

#include <giomm/menu.h>
#include <gtkmm/gestureclick.h>
#include <gtkmm/popovermenu.h>
#include <gtkmm/widget.h>

#include <functional>
#include <memory>

namespace korvalin {

// A widget's menu at the pointer on a secondary click. The popover is made
// on the first one, not with the widget: a sidebar holds many rows whose
// menus are mostly never opened. The owner keeps this as a member of the
// widget it is attached to.
class ContextMenu {
public:
    ContextMenu() = default;
    ~ContextMenu();
    ContextMenu(const ContextMenu&) = delete;
    ContextMenu& operator=(const ContextMenu&) = delete;

    // Opens the menu `model` makes at the time on a secondary click on `widget`.
    void attach(Gtk::Widget& widget, std::function<Glib::RefPtr<Gio::Menu>()> model);
    // Opens it pointing at a point of the widget, as the click does.
    void open(double x, double y);
    // Closes the menu if open: its widget is about to stand for something else.
    void close();
    // Lets go of the popover, for a widget being disposed: its children must be gone before it is.
    void detach();
    // The popover once it was opened; null before.
    Gtk::PopoverMenu* popover() const { return popover_.get(); }

private:
    Gtk::Widget* widget_ = nullptr;
    std::function<Glib::RefPtr<Gio::Menu>()> model_;
    std::unique_ptr<Gtk::PopoverMenu> popover_;
};

}  // namespace korvalin
