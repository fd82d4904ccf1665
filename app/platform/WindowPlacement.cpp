/*
 * Works out a starting position for a window and hands it to the X server between the window's
 * realization and its first appearance. The public placement methods only register a handler;
 * positions and sizes are read when it runs, so the reference window must still exist then. Off
 * X11, or when no position or monitor can be found, the window is left where the system puts it.
 */
#include "platform/WindowPlacement.h"

#include "common/GObjectRef.h"

#include <gtkmm/window.h>

#ifdef GDK_WINDOWING_X11
#include <gdk/x11/gdkx.h>
#endif

#include <algorithm>
#include <optional>
#include <utility>

namespace korvalin {

namespace {

#ifdef GDK_WINDOWING_X11
// Gives 0 while the window has no surface or when the surface is not an X11 one, as under Wayland
// in a build that supports both.
Window xidOf(Gtk::Window& window) {
    GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window.gobj()));
    return surface && GDK_IS_X11_SURFACE(surface) ? gdk_x11_surface_get_xid(surface) : 0;
}

Display* xDisplayOf(Gtk::Window& window) {
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window.gobj()));
    return display && GDK_IS_X11_DISPLAY(display) ? gdk_x11_display_get_xdisplay(display) : nullptr;
}

// The window's top-left corner on the screen.
std::optional<std::pair<int, int>> positionOf(Gtk::Window& window) {
    Display* display = xDisplayOf(window);
    Window xid = xidOf(window);
    if (!display || !xid) return std::nullopt;
    int x = 0, y = 0;
    Window child = 0;
    // Translates the window's own origin into root window coordinates. Xlib demands the child
    // argument, though its value is not used.
    XTranslateCoordinates(display, xid, DefaultRootWindow(display), 0, 0, &x, &y, &child);
    return std::pair{x, y};
}

// Needs a realized window; without an X11 display and window ID it does nothing.
void moveBeforeShowing(Gtk::Window& window, int x, int y) {
    Display* display = xDisplayOf(window);
    Window xid = xidOf(window);
    if (!display || !xid) return;
    XMoveWindow(display, xid, x, y);
    // Marked as the program's own choice, which window managers keep.
    XSizeHints hints{};
    long supplied = 0;
    // The existing hints are read first and only the position is added, so size limits already set
    // on the window survive.
    XGetWMNormalHints(display, xid, &hints, &supplied);
    hints.flags |= USPosition | PPosition;
    hints.x = x;
    hints.y = y;
    XSetWMNormalHints(display, xid, &hints);
    // Xlib buffers requests, so they are pushed out now rather than at some later call.
    XFlush(display);
}
#endif

// A window not yet shown has no allocated size, so its default size is used and its natural size
// fills in an unset side. With a default width of 600 and no height, the height is measured for a
// width of 600. The repeated minimum arguments only take in values that are not needed.
std::pair<int, int> sizeOf(Gtk::Window& window) {
    int width = 0, height = 0;
    window.get_default_size(width, height);
    if (width > 0 && height > 0) return {width, height};
    int minimum = 0, natural = 0;
    window.measure(Gtk::Orientation::HORIZONTAL, -1, minimum, natural, minimum, minimum);
    width = width > 0 ? width : natural;
    window.measure(Gtk::Orientation::VERTICAL, width, minimum, natural, minimum, minimum);
    height = height > 0 ? height : natural;
    return {width, height};
}

// Runs `place` once the window has its surface and before it is shown.
void whenRealized(Gtk::Window& window, std::function<void()> place) {
    if (window.get_realized()) return;
    // The handler has to cut its own connection, which exists only once connect() has returned,
    // hence the shared holder. Cutting it makes the placement happen once, even if the window is
    // realized again.
    auto connection = std::make_shared<sigc::connection>();
    *connection = window.signal_realize().connect(
        [connection, place = std::move(place)] {
            connection->disconnect();
            place();
        },
        true);
}

}  // namespace

std::optional<GdkRectangle> WindowPlacement::monitorArea(Gtk::Window* near) {
    GdkDisplay* display = gdk_display_get_default();
    if (!display) return std::nullopt;
    GdkMonitor* monitor = nullptr;
    if (near)
        if (GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(near->gobj())))
            monitor = gdk_display_get_monitor_at_surface(display, surface);
    GListModel* monitors = gdk_display_get_monitors(display);
    GObjectRef<GdkMonitor> first;
    if (!monitor && g_list_model_get_n_items(monitors) > 0) {
        // The list hands out a new reference, which first adopts and holds until the geometry has
        // been read.
        first = GObjectRef<GdkMonitor>::adopt(GDK_MONITOR(g_list_model_get_item(monitors, 0)));
        monitor = first.get();
    }
    if (!monitor) return std::nullopt;
    GdkRectangle area;
    gdk_monitor_get_geometry(monitor, &area);
    return area;
}

void WindowPlacement::centreOnScreen(Gtk::Window& window, Gtk::Window* front) {
#ifdef GDK_WINDOWING_X11
    whenRealized(window, [&window, front] {
        std::optional<GdkRectangle> found = monitorArea(front);
        if (!found) return;
        GdkRectangle area = *found;
        auto [width, height] = sizeOf(window);
        // A monitor starting at x 1920 and 1920 wide puts an 800 wide window at 1920 + 560 = 2480.
        // A window larger than the monitor starts at the monitor's edge instead of before it.
        moveBeforeShowing(window, area.x + std::max(0, (area.width - width) / 2),
                          area.y + std::max(0, (area.height - height) / 2));
    });
#else
    (void)window;
    (void)front;
#endif
}

void WindowPlacement::centreOver(Gtk::Window& window, Gtk::Window& over) {
#ifdef GDK_WINDOWING_X11
    whenRealized(window, [&window, &over] {
        auto position = positionOf(over);
        if (!position) return;
        auto [width, height] = sizeOf(window);
        // A window wider than the one below it can come out left of the screen: 100 + (400 - 800)
        // / 2 is -100, which becomes 0.
        moveBeforeShowing(window, std::max(0, position->first + (over.get_width() - width) / 2),
                          std::max(0, position->second + (over.get_height() - height) / 2));
    });
#else
    (void)window;
    (void)over;
#endif
}

void WindowPlacement::cascadeFrom(Gtk::Window& window, Gtk::Window& from) {
#ifdef GDK_WINDOWING_X11
    whenRealized(window, [&window, &from] {
        auto position = positionOf(from);
        if (!position) return;
        int x = position->first + cascadeStep, y = position->second + cascadeStep;
        // A step down and right, but never past the monitor's edges: a window as
        // tall as the screen would hang below it.
        if (std::optional<GdkRectangle> area = monitorArea(&from)) {
            auto [width, height] = sizeOf(window);
            // On a monitor from 0 to 1920, an 800 wide window stepped to 1524 is pulled back to
            // 1120. The lower bound is applied last, so a window larger than the monitor keeps its
            // top-left corner visible.
            x = std::max(area->x, std::min(x, area->x + area->width - width));
            y = std::max(area->y, std::min(y, area->y + area->height - height));
        }
        moveBeforeShowing(window, x, y);
    });
#else
    (void)window;
    (void)from;
#endif
}

}  // namespace korvalin
