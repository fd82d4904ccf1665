#include "common/ClosedPopoverSurfaces.h"

namespace korvalin {

ClosedPopoverSurfaces::ClosedPopoverSurfaces(Gtk::Window& window)
    : window_(window.gobj()), popoverClass_(g_type_class_ref(GTK_TYPE_POPOVER)),
      signal_(g_signal_lookup("closed", GTK_TYPE_POPOVER)) {
    // A hook sees every popover, also those made inside widgets this window
    // does not own, before any handler of theirs runs.
    hook_ = g_signal_add_emission_hook(signal_, 0, &ClosedPopoverSurfaces::closed, this, nullptr);
}

ClosedPopoverSurfaces::~ClosedPopoverSurfaces() {
    g_signal_remove_emission_hook(signal_, hook_);
    g_type_class_unref(popoverClass_);
}

gboolean ClosedPopoverSurfaces::closed(GSignalInvocationHint*, guint count, const GValue* values, gpointer self) {
    auto* surfaces = static_cast<ClosedPopoverSurfaces*>(self);
    if (count < 1) return TRUE;
    auto* popover = GTK_WIDGET(g_value_get_object(&values[0]));
    // Closed means unmapped already, so GTK has moved the pointer off it.
    if (popover && !gtk_widget_get_visible(popover) && gtk_widget_get_realized(popover) &&
        gtk_widget_get_root(popover) == GTK_ROOT(surfaces->window_))
        gtk_widget_unrealize(popover);
    return TRUE;  // keep the hook
}

}  // namespace korvalin
