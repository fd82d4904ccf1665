#pragma once

// What the page benchmarks share: running the main loop until something holds,
// timing a load, and a window showing views side by side.

#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

namespace korvalin::bench {

inline bool runUntil(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(60)) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (!done() && std::chrono::steady_clock::now() < end) g_main_context_iteration(nullptr, TRUE);
    return done();
}

// The time one load of `url` takes, from its start to its end, ms.
inline double loadTime(WebKitWebView* view, const std::string& url) {
    bool finished = false;
    auto handler =
        g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer done) {
                             if (event == WEBKIT_LOAD_FINISHED) *static_cast<bool*>(done) = true;
                         }),
                         &finished);
    auto start = std::chrono::steady_clock::now();
    webkit_web_view_load_uri(view, url.c_str());
    runUntil([&] { return finished; });
    auto took = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    g_signal_handler_disconnect(view, handler);
    return took;
}

// A window showing the views side by side, presented.
inline GtkWidget* sideBySide(std::initializer_list<WebKitWebView*> views) {
    GtkWidget* window = gtk_window_new();
    gtk_window_set_default_size(GTK_WINDOW(window), 1200, 800);
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
    gtk_window_set_child(GTK_WINDOW(window), box);
    for (auto view : views) {
        gtk_widget_set_hexpand(GTK_WIDGET(view), TRUE);
        gtk_box_append(GTK_BOX(box), GTK_WIDGET(view));
    }
    gtk_window_present(GTK_WINDOW(window));
    return window;
}

inline double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

}  // namespace korvalin::bench
