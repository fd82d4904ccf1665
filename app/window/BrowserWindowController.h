#pragma once

#include <gtkmm/applicationwindow.h>
#include <gtkmm/box.h>
#include <gtkmm/cssprovider.h>
#include <gtkmm/headerbar.h>
#include <gtkmm/overlay.h>
#include <gtkmm/paned.h>

#include <memory>

#include "base/Log.h"
#include "base/UUID.h"
#include "shell/AppPaths.h"
#include "shell/MainWindow.h"
#include "sidebar/SidebarView.h"
#include "web/SitePermissionRequests.h"
#include "web/WebContentViewController.h"
#include "web/WebViewCache.h"
#include "web/WebViewSource.h"
#include "window/IdleUpdate.h"
#include "window/LastItemWatch.h"
#include "window/SidebarPresentation.h"

namespace korvalin {

class CommandBarHost;
class FaviconLoader;

// A window action and the keys that run it.
struct WindowAccelerator {
    const char* action;
    std::vector<Glib::ustring> keys;
};

class Browser;
class DownloadManager;

// One browser window, the main one or a Private Window: the sidebar beside
// the page area, the sidebar's collapse and its peek from the left edge, and
// the window's side of deleting a Profile and of closing a Private Window.
class BrowserWindowController : public MainWindow {
public:
    static constexpr int width = 1280;
    static constexpr int height = 820;
    static constexpr int initialSidebarWidth = 250;

    // A window whose pages come from its own web view cache, with the
    // website data under `paths`; downloads go to the download manager.
    // Favicons come from the application's loader (a window of its own gets
    // one of its own).
    BrowserWindowController(Browser& browser, DownloadManager& downloadManager, AppPaths paths,
                            Logger logger = Logger(), std::shared_ptr<FaviconLoader> favicons = nullptr);
    ~BrowserWindowController() override;
    BrowserWindowController(const BrowserWindowController&) = delete;
    BrowserWindowController& operator=(const BrowserWindowController&) = delete;

    Browser& browser() const { return browser_; }
    // The keys of the window actions, for the application to install.
    static const std::vector<WindowAccelerator>& accelerators();
    void show() override { window_.present(); }
    bool isVisible() const override { return window_.get_visible(); }
    bool isMinimized() const override;
    void showCommandBarForNewTab() override;
    // Shows the window's Command Bar, one at a time, over the whole window.
    CommandBarHost& commandBar() { return *commandBar_; }
    Gtk::ApplicationWindow& window() { return window_; }
    WebContentViewController& webContent() { return webContent_; }
    bool isSidebarCollapsed() const { return presentation_.isCollapsed(); }
    bool isSidebarPeekShown() const { return presentation_.isPeekShown(); }

    // Toggle Sidebar; also the window action "win.toggle-sidebar".
    void toggleSidebarVisibility();
    // Brings a collapsed sidebar back: a pending prompt of the focused tab is drawn there.
    void revealSidebarForPrompt();
    SitePermissionRequests& permissionRequests() { return permissionRequests_; }
    // Deletes a Profile and drops the web views of the tabs that went with it.
    void deleteProfile(const UUID& id);
    // Stops following the store and discards every web view of the window.
    void didClosePrivateWindow();

private:
    void installSidebarEdge();
    void showSidebarPeek();
    void hideSidebarPeek();
    // Shows the sidebar, the peek and the window buttons as the presentation says.
    void applyPresentation();
    void observeLastItemClosing();
    void observePermissionPrompts();
    void revealSidebarForPendingPrompt();
    void build();
    // The window's actions (menu commands and the sidebar's buttons).
    void installCommands();
    // The sidebar as the window hosts it, beside the page area or in the peek.
    std::unique_ptr<SidebarView> makeSidebarView();

    Browser& browser_;
    SitePermissionRequests permissionRequests_;
    DownloadManager& downloadManager_;
    std::shared_ptr<FaviconLoader> favicons_;
    std::unique_ptr<WebViewCache> cache_;
    std::unique_ptr<WebViewSource> webViews_;
    WebContentViewController webContent_;
    Gtk::ApplicationWindow window_;
    Gtk::HeaderBar headerBar_;
    Gtk::Overlay overlay_;
    Gtk::Paned split_;
    std::unique_ptr<SidebarView> sidebar_;
    Gtk::Box sidebarEdge_;
    std::unique_ptr<Gtk::Box> sidebarPeek_;
    std::unique_ptr<SidebarView> peekSidebar_;
    SidebarPresentation presentation_;
    LastItemWatch lastItem_;
    Glib::RefPtr<Gtk::CssProvider> style_;
    sigc::connection lastItemObservation_;
    IdleUpdate promptCheck_;
    // Applied a turn later when asked from a handler of the peek it may destroy.
    IdleUpdate presentationUpdate_{[this] { applyPresentation(); }};
    sigc::connection promptsChanged_;
    sigc::connection focusChanged_;
    // Last, so a shown bar goes before the overlay it lies in.
    std::unique_ptr<CommandBarHost> commandBar_;
};

}  // namespace korvalin
