#pragma once

#include <gtkmm/window.h>

namespace korvalin {

// Every popover of one window lets go of its surface as it closes, and makes a
// new one when it opens again. GTK keeps a closed popover's surface and may
// still make up a pointer motion for it when the window lays out; while the
// pointer rests where the popover was, that motion takes the pointer from the
// window, so the next click goes to the hidden popover and is lost and the row
// under the menu keeps its hover. This covers the engine's own popovers too.
class ClosedPopoverSurfaces {
public:
    explicit ClosedPopoverSurfaces(Gtk::Window& window);
    ~ClosedPopoverSurfaces();
    ClosedPopoverSurfaces(const ClosedPopoverSurfaces&) = delete;
    ClosedPopoverSurfaces& operator=(const ClosedPopoverSurfaces&) = delete;

private:
    static gboolean closed(GSignalInvocationHint*, guint count, const GValue* values, gpointer self);

    GtkWindow* window_;
    // The signal exists once the class does, which may be before any popover.
    gpointer popoverClass_;
    guint signal_;
    gulong hook_;
};

}  // namespace korvalin
