#pragma once

#include <adwaita.h>
#include <glib.h>

#include <vector>

#include "gui/WidgetSearch.h"

namespace korvalin::guitest {

// Answers the alert that is shown next with `response` ("0" for the first
// button, "close" for Escape), from whichever main loop is turning by then.
inline void answerNextAlert(const char* response) {
    g_timeout_add(50, [](gpointer data) -> gboolean {
        const std::vector<GtkWindow*> alerts = shownToplevels(ADW_TYPE_MESSAGE_DIALOG);
        if (alerts.empty()) return G_SOURCE_CONTINUE;  // not on screen yet
        adw_message_dialog_response(ADW_MESSAGE_DIALOG(alerts.front()), static_cast<const char*>(data));
        return G_SOURCE_REMOVE;
    }, const_cast<char*>(response));
}

// Whether an alert is on screen.
inline bool alertShown() {
    return !shownToplevels(ADW_TYPE_MESSAGE_DIALOG).empty();
}

}  // namespace korvalin::guitest
