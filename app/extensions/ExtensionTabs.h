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

class Browser;
class ExtensionTab;
class ExtensionWindow;
class ExtensionHub;

// The main window and its tabs as a manager's controllers see them, and which
// tab each controller has as its active one: always the browser's focused
// tab. Every tab of the store is a tab to the extensions of its Profile, in
// the store's order, whether or not it has a web view: one without is
// discarded until its view is made.
class ExtensionTabs {
public:
    // Follows the browser's focused tab from now on.
    explicit ExtensionTabs(ExtensionHub& manager);
    ~ExtensionTabs();
    ExtensionTabs(const ExtensionTabs&) = delete;
    ExtensionTabs& operator=(const ExtensionTabs&) = delete;

    // Registers the main window; only it is shown to the extensions.
    void didOpenWindow(GtkWindow* window);
    // A tab's web view was made, or dropped (the tab stays while the store keeps it).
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
    Browser& browser() const;

private:
    // Follows the store's tabs: new ones open, those it no longer has close once they have no view.
    void followStore();
    void open(const std::shared_ptr<ExtensionTab>& tab);
    void close(const std::shared_ptr<ExtensionTab>& tab);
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
