#pragma once

#include <gdk/gdk.h>
#include <webkit/webkit.h>

#include <functional>
#include <vector>

#include "common/SignalConnection.h"

namespace korvalin {

// The back/forward swipes of the tab views, on only where the user can swipe:
// in a view shown in a window, on a desktop with a touchpad or a touchscreen.
// With swipes on, the engine takes a full-size picture of the page from the
// view's window at every navigation and keeps it for the swipe to show; a
// hidden tab's view, taken out of the window and still running, would take
// it from no window at all, which crashes the engine, and without a device to
// swipe with the pictures would only fill the memory. Main thread only.
class SwipeGestures {
public:
    // Follows the devices of the default display's seats; `devicesChanged`
    // runs when a device to swipe with comes or goes, so the owner can apply
    // that to its views.
    explicit SwipeGestures(std::function<void()> devicesChanged = {});
    ~SwipeGestures();
    SwipeGestures(const SwipeGestures&) = delete;
    SwipeGestures& operator=(const SwipeGestures&) = delete;

    // Follows the view as it is shown and hidden, for as long as the handlers live.
    std::vector<SignalConnection> follow(WebKitWebView* view);
    // Sets the view's swipes as things are now.
    void apply(WebKitWebView* view);
    // A view that is let go of takes no pictures, wherever it ends up.
    static void stop(WebKitWebView* view);
    // Whether a touchpad or a touchscreen is present.
    bool canSwipe() const { return canSwipe_; }
    // Stands in for such a device whatever the desktop has (a virtual X server
    // has neither to offer); false goes back to the desktop's own devices.
    void assumeSwipeDevice(bool present);

private:
    static void shown(GtkWidget* view, gpointer self);
    static void hidden(GtkWidget* view, gpointer self);
    void watch(GdkSeat* seat);
    void devicesChanged();
    bool deviceToSwipeWith() const;

    std::function<void()> devicesChanged_;
    std::vector<SignalConnection> deviceHandlers_;
    bool assumed_ = false;
    bool canSwipe_ = false;
};

}  // namespace korvalin
