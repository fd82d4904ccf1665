/*
 * Attaches two counters to a watched view as GObject data: a capture-phase controller raises one
 * at presses, keys and touches, and a granted request brings the other level with it. A view that
 * is not watched has no counters and is refused.
 */
#include "common/UserGestureGate.h"

namespace korvalin {

namespace {

constexpr const char* dataKey = "korvalin-user-gestures";

struct Gestures {
    unsigned long given = 0;
    unsigned long spent = 0;
};

Gestures* gesturesOf(WebKitWebView* view) {
    return static_cast<Gestures*>(g_object_get_data(G_OBJECT(view), dataKey));
}

gboolean onEvent(GtkEventControllerLegacy*, GdkEvent* event, gpointer data) {
    switch (gdk_event_get_event_type(event)) {
        case GDK_BUTTON_PRESS:
        case GDK_KEY_PRESS:
        case GDK_TOUCH_BEGIN:
            ++static_cast<Gestures*>(data)->given;
            break;
        default:
            break;
    }
    return FALSE;  // the page still gets every event
}

}  // namespace

void UserGestureGate::watch(WebKitWebView* view) {
    // Setting the data again would free the counters that the first controller's handler still
    // points to.
    if (gesturesOf(view)) return;
    auto* gestures = new Gestures;
    g_object_set_data_full(G_OBJECT(view), dataKey, gestures, [](gpointer data) { delete static_cast<Gestures*>(data); });
    GtkEventController* controller = gtk_event_controller_legacy_new();
    // Before the view's own handlers, which may stop an event the page takes.
    gtk_event_controller_set_propagation_phase(controller, GTK_PHASE_CAPTURE);
    g_signal_connect(controller, "event", G_CALLBACK(onEvent), gestures);
    gtk_widget_add_controller(GTK_WIDGET(view), controller);
}

bool UserGestureGate::take(WebKitWebView* view) {
    Gestures* gestures = gesturesOf(view);
    if (!gestures || gestures->spent >= gestures->given) return false;
    // Earlier gestures do not add up: with 3 given and 1 spent, one yes makes it 3 spent, and the
    // next request needs a fourth.
    gestures->spent = gestures->given;
    return true;
}

}  // namespace korvalin
