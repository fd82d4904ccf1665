#pragma once

#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <map>
#include <memory>
#include <optional>
#include <vector>

#include <sigc++/connection.h>

#include "base/UUID.h"
#include "extensions/engine/Engine.h"

namespace korvalin {

class ExtensionTab;
class ExtensionWindow;
class ExtensionHub;

// The main window and the tabs' web views as a manager's controllers see
// them, and which tab each controller has as its active one: always the
// browser's focused tab.
class ExtensionTabs {
public:
    // Follows the browser's focused tab from now on.
    explicit ExtensionTabs(ExtensionHub& manager);
    ~ExtensionTabs();
    ExtensionTabs(const ExtensionTabs&) = delete;
    ExtensionTabs& operator=(const ExtensionTabs&) = delete;

    // Registers the main window; only it is shown to the extensions.
    void didOpenWindow(GtkWindow* window);
    // Registers or forgets one tab's web view.
    void didOpen(WebKitWebView* view, const UUID& tabID, const UUID& profileID);
    void didClose(WebKitWebView* view);
    // The registered window; none before.
    const std::shared_ptr<ExtensionWindow>& window() const { return window_; }
    std::vector<std::shared_ptr<engine::Window>> openWindows() const;
    std::shared_ptr<engine::Window> focusedWindow() const;

    // The tabs of the controller that has the context loaded, and its active one.
    std::vector<std::shared_ptr<ExtensionTab>> tabs(const engine::Context& asking) const;
    std::shared_ptr<ExtensionTab> activeTab(const engine::Context& asking) const;
    bool isFocused(const ExtensionTab& tab) const;
    // A tab reports a change of its address, title or loading state.
    void didChange(unsigned changes, const std::shared_ptr<ExtensionTab>& tab);
    // The Profile's controller went, and its active tab with it.
    void forgetProfile(const UUID& profileID) { activeTabs_.erase(profileID); }

private:
    void observeFocusedTab();
    void didChangeFocusedTab();
    std::vector<std::shared_ptr<ExtensionTab>> tabsOf(const engine::Controller* controller) const;
    std::shared_ptr<ExtensionTab> activeTabOf(const engine::Controller* controller) const;
    void activate(const std::shared_ptr<ExtensionTab>& tab);

    ExtensionHub& manager_;
    std::vector<std::shared_ptr<ExtensionTab>> tabs_;
    std::map<UUID, std::shared_ptr<ExtensionTab>> activeTabs_;
    std::shared_ptr<ExtensionWindow> window_;
    sigc::connection focusedTabObservation_;
    std::optional<UUID> focusedTabID_;
};

}  // namespace korvalin
