#include "window/KeysBackFromPopovers.h"

#include <glibmm/main.h>
#include <webkit/webkit.h>

#include "common/PopoverKeys.h"

namespace korvalin {

KeysBackFromPopovers::KeysBackFromPopovers(Gtk::Window& window, std::function<void()> giveKeysBack)
    : window_(window.gobj()),
      giveKeysBack_(std::move(giveKeysBack)),
      popoverClass_(g_type_class_ref(GTK_TYPE_POPOVER)),
      signal_(g_signal_lookup("closed", GTK_TYPE_POPOVER)) {
    // A hook sees every popover, also those made inside widgets this window does not own.
    hook_ = g_signal_add_emission_hook(signal_, 0, &KeysBackFromPopovers::closed, this, nullptr);
}

KeysBackFromPopovers::~KeysBackFromPopovers() {
    g_signal_remove_emission_hook(signal_, hook_);
    g_type_class_unref(popoverClass_);
}

gboolean KeysBackFromPopovers::closed(GSignalInvocationHint*, guint count, const GValue* values, gpointer self) {
    if (count < 1) return TRUE;
    auto* popover = GTK_WIDGET(g_value_get_object(&values[0]));
    if (popover && gtk_widget_get_root(popover) == GTK_ROOT(static_cast<KeysBackFromPopovers*>(self)->window_))
        static_cast<KeysBackFromPopovers*>(self)->didClose(popover);
    return TRUE;  // keep the hook
}

void KeysBackFromPopovers::didClose(GtkWidget* popover) {
    GtkWidget* owner = gtk_widget_get_parent(popover);
    if (!owner) return;
    // Once the popover has handed the keys to its owner and whatever ran from it has run.
    g_object_ref(popover);
    g_object_ref(owner);
    Glib::signal_idle().connect_once([this, alive = lifetime_.observer(), popover, owner] {
        const bool placed = takeKeysPlacedByOwner(popover);
        if (alive.isAlive() && !placed && !gtk_widget_get_visible(popover) && keysLeftOn(owner)) giveKeysBack_();
        g_object_unref(owner);
        g_object_unref(popover);
    });
}

bool KeysBackFromPopovers::keysLeftOn(GtkWidget* owner) const {
    if (gtk_widget_get_root(owner) != GTK_ROOT(window_)) return false;
    // The engine's own menus and choosers over a page give the keys back to the page themselves.
    if (gtk_widget_get_ancestor(owner, WEBKIT_TYPE_WEB_VIEW)) return false;
    for (GtkWidget* outer = gtk_widget_get_ancestor(owner, GTK_TYPE_POPOVER); outer;) {
        if (gtk_widget_get_visible(outer)) return false;
        GtkWidget* above = gtk_widget_get_parent(outer);
        outer = above ? gtk_widget_get_ancestor(above, GTK_TYPE_POPOVER) : nullptr;
    }
    GtkWidget* focus = gtk_root_get_focus(GTK_ROOT(window_));
    return !focus || !gtk_widget_is_drawable(focus) || focus == owner || gtk_widget_is_ancestor(focus, owner);
}

}  // namespace korvalin
