/*
 * Shows a web view in a window of its own and keeps the window's title in step with the page. The
 * constructor sizes, wires and presents the window at once. The close() method, the shortcut and
 * the user's closing all pass through the close request, which calls onClose_ and then hides the
 * window.
 */
#include "web/PopupWindow.h"

#include <gtkmm/shortcutcontroller.h>

#include "platform/WindowPlacement.h"
#include "web/PopupSize.h"

namespace korvalin {

PopupWindow::PopupWindow(WebKitWebView* view, std::optional<int> width, std::optional<int> height,
                         Gtk::Window* opener, std::function<void()> onClose)
    : view_(view), onClose_(std::move(onClose)) {
    std::optional<GdkRectangle> monitor = WindowPlacement::monitorArea(opener);
    PopupSize size = PopupSize::of(width, height, monitor ? std::optional(monitor->width) : std::nullopt,
                                   monitor ? std::optional(monitor->height) : std::nullopt);
    window_.set_default_size(size.width, size.height);
    window_.set_resizable(true);
    if (opener) window_.set_transient_for(*opener);
    gtk_window_set_child(window_.gobj(), GTK_WIDGET(view_));
    // Closed, it only hides: the cache lets it go a turn later.
    window_.set_hide_on_close(true);
    // No title until the page gives one.
    title_ = SignalConnection(view_, g_signal_connect(view_, "notify::title", G_CALLBACK(onTitle), this));
    window_.signal_close_request().connect(
        [this] {
            // Emptying onClose_ before the call keeps a second close request, even one made inside
            // the callback, from telling again. Returning false lets GTK's default handler hide
            // the window.
            if (auto told = std::exchange(onClose_, {})) told();
            return false;
        },
        false);
    // Ctrl+W closes it, as it closes a tab of the browser window.
    auto keys = Gtk::ShortcutController::create();
    keys->add_shortcut(Gtk::Shortcut::create(Gtk::KeyvalTrigger::create(GDK_KEY_w, Gdk::ModifierType::CONTROL_MASK),
                                             Gtk::NamedAction::create("window.close")));
    window_.add_controller(keys);
    if (opener) WindowPlacement::centreOver(window_, *opener);
    window_.present();
}

PopupWindow::~PopupWindow() {
    title_.disconnect();
    // view_ is a plain pointer; detaching it keeps the window's teardown from reaching the view.
    gtk_window_set_child(window_.gobj(), nullptr);
}

void PopupWindow::close() {
    window_.close();
}

void PopupWindow::onTitle(WebKitWebView* view, GParamSpec*, gpointer self) {
    const char* title = webkit_web_view_get_title(view);
    // The engine can give null for the title, and a string can't be built from null.
    static_cast<PopupWindow*>(self)->window_.set_title(title ? title : "");
}

}  // namespace korvalin
