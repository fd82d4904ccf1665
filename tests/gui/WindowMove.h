#pragma once

#include <gdk/x11/gdkx.h>
#include <gtk/gtk.h>

#include "gui/MainLoop.h"

namespace korvalin::guitest {

// Moves a shown window to (x, y) of the screen and waits until it stands
// there. Without a window manager the window goes where it is told.
inline bool moveWindowTo(GtkWindow* window, int x, int y) {
    GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window));
    if (!surface) return false;
    Display* display = gdk_x11_display_get_xdisplay(gtk_widget_get_display(GTK_WIDGET(window)));
    const Window xid = gdk_x11_surface_get_xid(surface);
    XMoveWindow(display, xid, x, y);
    XSync(display, False);
    return runUntil([&] {
        int atX = 0, atY = 0;
        Window child;
        XTranslateCoordinates(display, xid, DefaultRootWindow(display), 0, 0, &atX, &atY, &child);
        return atX == x;
    });
}

}  // namespace korvalin::guitest
