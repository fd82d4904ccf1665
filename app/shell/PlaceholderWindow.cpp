/*
 * Wraps a plain GTK window and answers the visibility questions from its live state, keeping no
 * flags of its own.
 */
#include "shell/PlaceholderWindow.h"

#include <gtkmm.h>

namespace korvalin {

PlaceholderWindow::PlaceholderWindow(Gtk::Application& application)
    : window_(std::make_unique<Gtk::ApplicationWindow>()) {
    window_->set_title("Korvalin");
    window_->set_default_size(1280, 820);
    application.add_window(*window_);
}

// Defined here because the header only declares the window type, and deleting it needs the full
// one.
PlaceholderWindow::~PlaceholderWindow() = default;

void PlaceholderWindow::show() {
    window_->present();
}

bool PlaceholderWindow::isVisible() const {
    return window_->get_visible();
}

bool PlaceholderWindow::isMinimized() const {
    // A window not yet realised has no surface and counts as not minimised.
    GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window_->gobj()));
    return surface && GDK_IS_TOPLEVEL(surface) &&
           (gdk_toplevel_get_state(GDK_TOPLEVEL(surface)) & GDK_TOPLEVEL_STATE_MINIMIZED) != 0;
}

}  // namespace korvalin
