#pragma once

#include <webkit/webkit.h>

#include <vector>

#include "common/SignalConnection.h"

namespace korvalin {

// The back/forward swipes of the tab views, on only while a view is shown in
// a window. With swipes on, the engine takes a picture of the page from the
// view's window at every navigation, for the swipe to show; a hidden tab's
// view, taken out of the window and still running, would take it from no
// window at all, which crashes the engine. Main thread only.
class SwipeGestures {
public:
    // Follows the view as it is shown and hidden, for as long as the handlers live.
    std::vector<SignalConnection> follow(WebKitWebView* view);
    // A view that is let go of takes no pictures, wherever it ends up.
    static void stop(WebKitWebView* view);

private:
    static void shown(GtkWidget* view, gpointer self);
    static void hidden(GtkWidget* view, gpointer self);
    void apply(WebKitWebView* view, bool shown);
};

}  // namespace korvalin
