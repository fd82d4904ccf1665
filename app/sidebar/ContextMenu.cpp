#include "sidebar/ContextMenu.h"

#include <gtkmm/eventcontrollerkey.h>

#include "sidebar/PopoverTooltips.h"

namespace korvalin {

ContextMenu::~ContextMenu() {
    // A disposed parent has already let go of it.
    detach();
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
    // Shift+F10 and the Menu key open it from the keyboard, as GTK's own widgets do.
    auto keys = Gtk::EventControllerKey::create();
    keys->signal_key_pressed().connect(
        [this](guint key, guint, Gdk::ModifierType state) {
            auto modifiers = state & (Gdk::ModifierType::CONTROL_MASK | Gdk::ModifierType::ALT_MASK |
                                      Gdk::ModifierType::SHIFT_MASK);
            bool menuKey = (key == GDK_KEY_Menu && modifiers == Gdk::ModifierType{}) ||
                           (key == GDK_KEY_F10 && modifiers == Gdk::ModifierType::SHIFT_MASK);
            if (!menuKey || !widget_) return false;
            open(widget_->get_width() / 2.0, widget_->get_height() / 2.0);
            return true;
        },
        false);
    widget.add_controller(keys);
}

void ContextMenu::open(double x, double y) {
    if (!widget_) return;
    if (!popover_) {
        popover_ = std::make_unique<Gtk::PopoverMenu>();
        popover_->set_parent(*widget_);
        popover_->set_has_arrow(false);
        popover_->set_halign(Gtk::Align::START);
        quietTooltipWhileOpen(*popover_);
    }
    popover_->set_menu_model(model_());
    popover_->set_pointing_to(Gdk::Rectangle(static_cast<int>(x), static_cast<int>(y), 1, 1));
    popover_->popup();
}

void ContextMenu::detach() {
    if (popover_ && popover_->get_parent()) popover_->unparent();
}

void ContextMenu::close() {
    if (popover_ && popover_->get_visible()) popover_->popdown();
}

}  // namespace korvalin
