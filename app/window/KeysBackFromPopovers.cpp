#include "window/KeysBackFromPopovers.h"

#include <glibmm/main.h>
#include <webkit/webkit.h>

#include <memory>
#include <tuple>
#include <utility>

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

namespace {

// A widget held weakly: a strong reference would keep a popover and what it
// shows alive past its window, still following a store that is gone.
struct WeakWidget {
    explicit WeakWidget(GtkWidget* widget) : widget(widget) {
        g_object_add_weak_pointer(G_OBJECT(widget), reinterpret_cast<gpointer*>(&this->widget));
    }
    ~WeakWidget() {
        if (widget) g_object_remove_weak_pointer(G_OBJECT(widget), reinterpret_cast<gpointer*>(&widget));
    }
    WeakWidget(const WeakWidget&) = delete;
    WeakWidget& operator=(const WeakWidget&) = delete;
    GtkWidget* widget;
};

}  // namespace

void KeysBackFromPopovers::didClose(GtkWidget* popover) {
    GtkWidget* owner = gtk_widget_get_parent(popover);
    if (!owner) return;
    auto closed = std::make_shared<std::pair<WeakWidget, WeakWidget>>(
        std::piecewise_construct, std::forward_as_tuple(popover), std::forward_as_tuple(owner));
    // Once the popover has handed the keys to its owner and whatever ran from it has run.
    Glib::signal_idle().connect_once([this, alive = lifetime_.observer(), closed] {
        GtkWidget* popover = closed->first.widget;
        GtkWidget* owner = closed->second.widget;
        if (!alive.isAlive() || !popover || !owner) return;
        const bool placed = takeKeysPlacedByOwner(popover);
        if (!placed && !gtk_widget_get_visible(popover) && keysLeftOn(owner)) giveKeysBack_();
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
