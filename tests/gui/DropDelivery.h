#pragma once

#include <gtk/gtk.h>
#include <gtkmm/widget.h>

#include <optional>
#include <string>

namespace korvalin::guitest {

// Emits a signal of the widget's drop target as a drag over it would, and
// answers the handler's result: "drop" takes the text and answers whether it
// was taken; "motion" answers the drag action offered.
inline GtkDropTarget* dropTargetOf(Gtk::Widget& widget) {
    GListModel* controllers = gtk_widget_observe_controllers(widget.gobj());
    GtkDropTarget* found = nullptr;
    for (guint i = 0; !found && i < g_list_model_get_n_items(controllers); ++i) {
        GObject* controller = G_OBJECT(g_list_model_get_item(controllers, i));
        if (GTK_IS_DROP_TARGET(controller)) found = GTK_DROP_TARGET(controller);
        g_object_unref(controller);
    }
    g_object_unref(controllers);
    return found;
}

inline std::optional<bool> deliverDrop(Gtk::Widget& widget, const std::string& text, double x, double y) {
    GtkDropTarget* target = dropTargetOf(widget);
    if (!target) return std::nullopt;
    GValue value = G_VALUE_INIT;
    g_value_init(&value, G_TYPE_STRING);
    g_value_set_string(&value, text.c_str());
    gboolean taken = FALSE;
    g_signal_emit_by_name(target, "drop", &value, x, y, &taken);
    g_value_unset(&value);
    return taken;
}

inline void deliverMotion(Gtk::Widget& widget, double x, double y) {
    GdkDragAction action{};
    g_signal_emit_by_name(dropTargetOf(widget), "motion", x, y, &action);
}

inline void deliverLeave(Gtk::Widget& widget) {
    g_signal_emit_by_name(dropTargetOf(widget), "leave");
}

}  // namespace korvalin::guitest
