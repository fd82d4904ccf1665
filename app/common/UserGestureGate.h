#pragma once

#include <webkit/webkit.h>

namespace korvalin {

// One user gesture opens at most one window or tab. The engine lets a page
// open as many windows as it likes while it handles one click; this counts
// the user's presses and keys in a view, and each window the view's page
// asks for spends one of them. A request with none left is refused as one
// without a gesture is.
class UserGestureGate {
public:
    // Starts counting the user's presses and keys in the view.
    static void watch(WebKitWebView* view);
    // Whether the view's page may open a window now; a yes spends the gesture.
    static bool take(WebKitWebView* view);
};

}  // namespace korvalin
