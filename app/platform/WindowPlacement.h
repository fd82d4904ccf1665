#pragma once

#include <gdk/gdk.h>

#include <optional>

namespace Gtk {
class Window;
}

namespace korvalin {

// Where a window of the application's own first appears. GTK 4 places no
// window itself: on X11 the window asks for its position before it is first
// shown, which window managers honour for a position a program sets; on
// other desktops the compositor places it.
class WindowPlacement {
public:
    // Centred on the monitor of the browser window that is in front, else on the first one.
    static void centreOnScreen(Gtk::Window& window, Gtk::Window* front = nullptr);
    // Centred on `over`, the browser window it belongs to.
    static void centreOver(Gtk::Window& window, Gtk::Window& over);
    // One cascade step below and to the right of `from`'s top-left corner.
    static void cascadeFrom(Gtk::Window& window, Gtk::Window& from);

    // The area of the monitor `near` is on, else of the display's first monitor.
    static std::optional<GdkRectangle> monitorArea(Gtk::Window* near);

    static constexpr int cascadeStep = 24;
};

}  // namespace korvalin
