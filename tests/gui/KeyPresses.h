#pragma once

#include <dlfcn.h>
#include <gdk/x11/gdkx.h>
#include <gtk/gtk.h>

#include "gui/MainLoop.h"

namespace korvalin::guitest {

// Presses a key as a keyboard would: through the X server's XTEST extension
// to `window`, which is given the input focus first, so the event travels
// every controller and inner widget on its way. The calls are looked up at
// run time from the X libraries already loaded; answers false when one is
// missing.
// `native` may also be a popover: its own surface is given the focus.
namespace detail {
// The X calls a key press needs, looked up at run time.
struct XKeyCalls {
    int (*fakeKey)(Display*, unsigned int, int, unsigned long);
    KeyCode (*toKeycode)(Display*, KeySym);
    int (*flush)(Display*);
    bool found() const { return fakeKey && toKeycode && flush; }
};
inline XKeyCalls xKeyCalls() {
    static void* xtest = dlopen("libXtst.so.6", RTLD_NOW);
    return {xtest ? reinterpret_cast<decltype(XKeyCalls::fakeKey)>(dlsym(xtest, "XTestFakeKeyEvent")) : nullptr,
            reinterpret_cast<decltype(XKeyCalls::toKeycode)>(dlsym(RTLD_DEFAULT, "XKeysymToKeycode")),
            reinterpret_cast<decltype(XKeyCalls::flush)>(dlsym(RTLD_DEFAULT, "XFlush"))};
}
}  // namespace detail

inline bool pressKeyOn(GtkNative* native, guint keyval, bool withShift = false, bool withControl = false,
                       bool withAlt = false) {
    using SetFocus = int (*)(Display*, Window, int, Time);
    const auto [fakeKey, toKeycode, flush] = detail::xKeyCalls();
    auto setFocus = reinterpret_cast<SetFocus>(dlsym(RTLD_DEFAULT, "XSetInputFocus"));
    GdkSurface* surface = gtk_native_get_surface(native);
    if (!fakeKey || !setFocus || !toKeycode || !flush || !surface) return false;
    // The server refuses the focus to a window it has not mapped yet: the keys would go elsewhere.
    if (!runUntil([&] { return gdk_surface_get_mapped(surface); })) return false;

    Display* display = gdk_x11_display_get_xdisplay(gtk_widget_get_display(GTK_WIDGET(native)));
    setFocus(display, gdk_x11_surface_get_xid(surface), RevertToParent, CurrentTime);
    KeyCode shift = toKeycode(display, XK_Shift_L);
    KeyCode control = toKeycode(display, XK_Control_L);
    KeyCode alt = toKeycode(display, XK_Alt_L);
    KeyCode key = toKeycode(display, keyval);
    if (withControl) fakeKey(display, control, True, 0);
    if (withAlt) fakeKey(display, alt, True, 0);
    if (withShift) fakeKey(display, shift, True, 0);
    fakeKey(display, key, True, 0);
    fakeKey(display, key, False, 0);
    if (withShift) fakeKey(display, shift, False, 0);
    if (withAlt) fakeKey(display, alt, False, 0);
    if (withControl) fakeKey(display, control, False, 0);
    flush(display);
    return true;
}

// Presses a key as a keyboard would, to whatever window the X server gives
// the keys now (a popup that grabbed them, say): the focus is left as it is,
// so the window manager sees what it sees when a user types.
inline bool typeKey(GdkDisplay* gdkDisplay, guint keyval) {
    const detail::XKeyCalls calls = detail::xKeyCalls();
    if (!calls.found()) return false;
    const auto [fakeKey, toKeycode, flush] = calls;
    Display* display = gdk_x11_display_get_xdisplay(gdkDisplay);
    KeyCode key = toKeycode(display, keyval);
    fakeKey(display, key, True, 0);
    fakeKey(display, key, False, 0);
    flush(display);
    return true;
}

inline bool pressKey(GtkWindow* window, guint keyval, bool withShift = false, bool withControl = false) {
    return pressKeyOn(GTK_NATIVE(window), keyval, withShift, withControl);
}

}  // namespace korvalin::guitest
