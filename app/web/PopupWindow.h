#pragma once

#include <gtkmm/window.h>
#include <webkit/webkit.h>

#include <functional>
#include <optional>

#include "common/SignalConnection.h"

namespace korvalin {

// A page's window opened with a size: a small window of its own over the
// opener's window, showing the view the engine loads into, titled after its
// page. The window manager places it. Closing it, by the user or the page,
// tells `onClose` once.
class PopupWindow {
public:
    PopupWindow(WebKitWebView* view, std::optional<int> width, std::optional<int> height, Gtk::Window* opener,
                std::function<void()> onClose);
    ~PopupWindow();
    PopupWindow(const PopupWindow&) = delete;
    PopupWindow& operator=(const PopupWindow&) = delete;

    void close();
    Gtk::Window& window() { return window_; }

private:
    static void onTitle(WebKitWebView* view, GParamSpec*, gpointer self);

    Gtk::Window window_;
    WebKitWebView* view_;
    SignalConnection title_;
    std::function<void()> onClose_;
};

}  // namespace korvalin
