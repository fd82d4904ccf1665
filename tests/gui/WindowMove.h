#pragma once

#include <gdk/x11/gdkx.h>
#include <gtk/gtk.h>

#include "gui/MainLoop.h"

namespace korvalin::guitest {

// Moves a shown window to (x, y) of the screen and waits until it stands
// there, and until GDK has read the move too: it places popups from where it
// last heard the window stands, not from where the X server has it. Without a
// window manager the window goes where it is told.
inline bool moveWindowTo(GtkWindow* window, int x, int y) {
    GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window));
    if (!surface) return false;
    GdkDisplay* gdkDisplay = gtk_widget_get_display(GTK_WIDGET(window));
    Display* display = gdk_x11_display_get_xdisplay(gdkDisplay);
    const Window xid = gdk_x11_surface_get_xid(surface);
    auto standsAt = [&] {
        int atX = 0, atY = 0;
        Window child;
        XTranslateCoordinates(display, xid, DefaultRootWindow(display), 0, 0, &atX, &atY, &child);
        return atX == x;
    };
    if (standsAt()) return true;
    // The window's ConfigureNotify at its new place: the server's own (relative to the root
    // without a window manager) or a manager's (always in the root's coordinates). GDK reads
    // it right after this handler, in the same turn of the main loop.
    struct Move {
        Window xid;
        int x;
        bool heard = false;
    } move{xid, x};
    const gulong handler = g_signal_connect(
        gdkDisplay, "xevent", G_CALLBACK(+[](GdkX11Display*, const XEvent* event, gpointer data) -> gboolean {
            auto move = static_cast<Move*>(data);
            if (event->type == ConfigureNotify && event->xconfigure.window == move->xid &&
                event->xconfigure.x == move->x)
                move->heard = true;
            return FALSE;
        }),
        &move);
    XMoveWindow(display, xid, x, y);
    XSync(display, False);
    const bool moved = runUntil([&] { return move.heard && standsAt(); });
    g_signal_handler_disconnect(gdkDisplay, handler);
    return moved;
}

}  // namespace korvalin::guitest
