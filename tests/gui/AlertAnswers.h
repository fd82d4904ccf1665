#pragma once

#include <adwaita.h>

namespace korvalin::guitest {

// Answers the alert that is shown next with `response` (a button's index, or
// "close" for Escape), from the main loop the alert waits in.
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

}  // namespace korvalin::guitest
