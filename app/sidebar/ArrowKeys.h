#pragma once

#include <gdk/gdkkeysyms.h>
#include <gdkmm/enums.h>
#include <gtkmm/enums.h>

#include <optional>

namespace korvalin {

// The focus direction an arrow key (main or keypad) stands for; none for other keys.
inline std::optional<Gtk::DirectionType> arrowDirection(guint key) {
    switch (key) {
        case GDK_KEY_Up:
        case GDK_KEY_KP_Up:
            return Gtk::DirectionType::UP;
        case GDK_KEY_Down:
        case GDK_KEY_KP_Down:
            return Gtk::DirectionType::DOWN;
        case GDK_KEY_Left:
        case GDK_KEY_KP_Left:
            return Gtk::DirectionType::LEFT;
        case GDK_KEY_Right:
        case GDK_KEY_KP_Right:
            return Gtk::DirectionType::RIGHT;
        default:
            return std::nullopt;
    }
}

// The same for a key pressed alone: an arrow with Ctrl, Alt or Shift is another command.
inline std::optional<Gtk::DirectionType> arrowDirection(guint key, Gdk::ModifierType state) {
    const auto held = Gdk::ModifierType::CONTROL_MASK | Gdk::ModifierType::ALT_MASK | Gdk::ModifierType::SHIFT_MASK;
    if ((state & held) != Gdk::ModifierType{}) return std::nullopt;
    return arrowDirection(key);
}

}  // namespace korvalin
