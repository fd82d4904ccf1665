/*
 * Answers the engine's questions about the main window: the tabs and the active tab come from
 * ExtensionTabs, limited to the controller that holds the asking context, while state, size and
 * focus are read from GTK at each call.
 */
#include "extensions/ExtensionWindow.h"

#include "extensions/ExtensionTab.h"
#include "extensions/ExtensionTabs.h"

namespace korvalin {

std::vector<std::shared_ptr<engine::Tab>> ExtensionWindow::tabs(const engine::Context& asking) const {
    std::vector<std::shared_ptr<engine::Tab>> result;
    for (const auto& tab : tabs_.tabs(asking)) result.push_back(tab);
    return result;
}

std::shared_ptr<engine::Tab> ExtensionWindow::activeTab(const engine::Context& asking) const {
    return tabs_.activeTab(asking);
}

engine::WindowState ExtensionWindow::windowState(const engine::Context&) const {
    GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window_));
    // Without a surface, as before the window is realized, no flag is set and the two GTK queries
    // below decide.
    GdkToplevelState state =
        surface && GDK_IS_TOPLEVEL(surface) ? gdk_toplevel_get_state(GDK_TOPLEVEL(surface)) : GdkToplevelState(0);
    // Minimized wins over full screen, as a hidden window is what the user sees.
    if (state & GDK_TOPLEVEL_STATE_MINIMIZED) return engine::WindowState::minimized;
    if (gtk_window_is_fullscreen(window_)) return engine::WindowState::fullscreen;
    if (gtk_window_is_maximized(window_)) return engine::WindowState::maximized;
    return engine::WindowState::normal;
}

std::pair<int, int> ExtensionWindow::size(const engine::Context&) const {
    // Both are 0 until GTK has allocated the window a size.
    return {gtk_widget_get_width(GTK_WIDGET(window_)), gtk_widget_get_height(GTK_WIDGET(window_))};
}

bool ExtensionWindow::isFocused() const {
    gboolean active = FALSE;
    g_object_get(window_, "is-active", &active, nullptr);
    return active;
}

}  // namespace korvalin
