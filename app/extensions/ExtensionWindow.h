/*
 * Adapts the one GTK window to the engine's window interface, keeping no state of its own beyond
 * the two links it asks at each call.
 */
#pragma once

#include <gtk/gtk.h>

#include <memory>
#include <utility>
#include <vector>

#include "extensions/engine/Engine.h"

namespace korvalin {

class ExtensionTabs;

// The main browser window as the manager shows it to the extensions.
class ExtensionWindow : public engine::Window {
public:
    ExtensionWindow(GtkWindow* window, ExtensionTabs& tabs) : window_(window), tabs_(tabs) {}

    std::vector<std::shared_ptr<engine::Tab>> tabs(const engine::Context& asking) const override;
    std::shared_ptr<engine::Tab> activeTab(const engine::Context& asking) const override;
    engine::WindowState windowState(const engine::Context& asking) const override;
    std::pair<int, int> size(const engine::Context& asking) const override;
    bool isFocused() const override;
    // A Private Window runs no extensions, so none can ask from one.
    bool isPrivate(const engine::Context&) const override { return false; }

private:
    // Borrowed: no reference is taken, so the window must be alive whenever the adapter is asked.
    GtkWindow* window_;
    ExtensionTabs& tabs_;
};

}  // namespace korvalin
