#include "sidebar/ContextMenu.h"

#include <gtkmm/eventcontrollerkey.h>

#include <optional>

#include "common/PopoverKeys.h"
#include "sidebar/ArrowKeys.h"
#include "sidebar/PopoverTooltips.h"

namespace korvalin {

namespace {

// The arrows the menu leaves go on past it to its widget's parents, where a
// list takes them to walk its lines behind the open menu: the menu walks its
// own entries instead.
void keepKeysInMenu(Gtk::PopoverMenu& popover) {
    auto keys = Gtk::EventControllerKey::create();
    keys->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
    keys->signal_key_pressed().connect(
        [&popover](guint key, guint, Gdk::ModifierType state) {
            // Up and Down only: Left and Right open and close a submenu.
            std::optional<Gtk::DirectionType> direction = arrowDirection(key, state);
            if (direction != Gtk::DirectionType::UP && direction != Gtk::DirectionType::DOWN) return false;
            // At either end the focus stays on the entry it is on.
            popover.child_focus(*direction);
            return true;
        },
        false);
    popover.add_controller(keys);
}

}  // namespace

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
        keepKeysInMenu(*popover_);
    }
    clearKeysPlacedByOwner(GTK_WIDGET(popover_->gobj()));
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
