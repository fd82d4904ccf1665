#pragma once

#include <adwaita.h>
#include <glib.h>

namespace korvalin::guitest {

// Answers the alert that is shown next with `response` ("0" for the first
// button, "close" for Escape), from whichever main loop is turning by then.
inline void answerNextAlert(const char* response) {
    g_timeout_add(50, [](gpointer data) -> gboolean {
        GListModel* windows = gtk_window_get_toplevels();
        for (guint i = 0; i < g_list_model_get_n_items(windows); ++i) {
            auto* window = static_cast<GtkWindow*>(g_list_model_get_item(windows, i));
            bool isAlert = ADW_IS_MESSAGE_DIALOG(window) && gtk_widget_get_visible(GTK_WIDGET(window));
            if (isAlert) adw_message_dialog_response(ADW_MESSAGE_DIALOG(window), static_cast<const char*>(data));
            g_object_unref(window);
            if (isAlert) return G_SOURCE_REMOVE;
        }
        return G_SOURCE_CONTINUE;  // not on screen yet
    }, const_cast<char*>(response));
}

// Whether an alert is on screen.
inline bool alertShown() {
    GListModel* windows = gtk_window_get_toplevels();
    bool shown = false;
    for (guint i = 0; !shown && i < g_list_model_get_n_items(windows); ++i) {
        auto* window = static_cast<GtkWindow*>(g_list_model_get_item(windows, i));
        shown = ADW_IS_MESSAGE_DIALOG(window) && gtk_widget_get_visible(GTK_WIDGET(window));
        g_object_unref(window);
    }
    return shown;
}

}  // namespace korvalin::guitest
