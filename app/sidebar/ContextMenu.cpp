#include "sidebar/ContextMenu.h"

namespace korvalin {

ContextMenu::~ContextMenu() {
    // A disposed parent has already let go of it.
    if (popover_ && popover_->get_parent()) popover_->unparent();
}

void ContextMenu::attach(Gtk::Widget& widget, std::function<Glib::RefPtr<Gio::Menu>()> model) {
    widget_ = &widget;
    model_ = std::move(model);
    auto click = Gtk::GestureClick::create();
    click->set_button(GDK_BUTTON_SECONDARY);
    // Opened on release: a popup grabbed while the button is still down leaves GTK's
    // pressed state stuck, and the menu's items then ignore mouse clicks.
    click->signal_released().connect([this, click = click.get()](int, double x, double y) {
        click->set_state(Gtk::EventSequenceState::CLAIMED);
        open(x, y);
    });
    widget.add_controller(click);
}

void ContextMenu::open(double x, double y) {
    if (!widget_) return;
    if (!popover_) {
        popover_ = std::make_unique<Gtk::PopoverMenu>();
        popover_->set_parent(*widget_);
        popover_->set_has_arrow(false);
        popover_->set_halign(Gtk::Align::START);
    }
    popover_->set_menu_model(model_());
    popover_->set_pointing_to(Gdk::Rectangle(static_cast<int>(x), static_cast<int>(y), 1, 1));
    popover_->popup();
}

void ContextMenu::close() {
    if (popover_ && popover_->get_visible()) popover_->popdown();
}

}  // namespace korvalin
