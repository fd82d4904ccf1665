#pragma once

#include <gdk/gdkkeysyms.h>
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

}  // namespace korvalin
