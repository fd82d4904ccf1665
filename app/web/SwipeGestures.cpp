#include "web/SwipeGestures.h"

namespace korvalin {

namespace {

void setSwipes(WebKitWebView* view, bool on) {
    WebKitSettings* settings = webkit_web_view_get_settings(view);
    if (static_cast<bool>(webkit_settings_get_enable_back_forward_navigation_gestures(settings)) != on)
        webkit_settings_set_enable_back_forward_navigation_gestures(settings, on);
}

}  // namespace

std::vector<SignalConnection> SwipeGestures::follow(WebKitWebView* view) {
    std::vector<SignalConnection> handlers;
    // Unmapped before it leaves its window, mapped once it is in one again.
    handlers.emplace_back(view, g_signal_connect(view, "map", G_CALLBACK(shown), this));
    handlers.emplace_back(view, g_signal_connect(view, "unmap", G_CALLBACK(hidden), this));
    apply(view, gtk_widget_get_mapped(GTK_WIDGET(view)));
    return handlers;
}

void SwipeGestures::stop(WebKitWebView* view) {
    setSwipes(view, false);
}

void SwipeGestures::shown(GtkWidget* view, gpointer self) {
    static_cast<SwipeGestures*>(self)->apply(WEBKIT_WEB_VIEW(view), true);
}

void SwipeGestures::hidden(GtkWidget* view, gpointer) {
    stop(WEBKIT_WEB_VIEW(view));
}

void SwipeGestures::apply(WebKitWebView* view, bool shown) {
    setSwipes(view, shown);
}

}  // namespace korvalin
