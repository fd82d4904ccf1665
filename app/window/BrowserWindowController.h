#pragma once

#include <gtkmm/applicationwindow.h>
#include <gtkmm/box.h>
#include <gtkmm/cssprovider.h>
#include <gtkmm/overlay.h>
#include <gtkmm/paned.h>

#include <functional>
#include <memory>

#include "base/Lifetime.h"
#include "base/Log.h"
#include "base/UUID.h"
#include "common/AppPaths.h"
#include "common/ClosedPopoverSurfaces.h"
#include "common/IdleUpdate.h"
#include "platform/LocationProvider.h"
#include "sidebar/SidebarView.h"
#include "web/SitePermissionRequests.h"
#include "web/WebContentViewController.h"
#include "web/WebViewCache.h"
#include "web/WebViewSource.h"
#include "window/DownloadToasts.h"
#include "window/ExtensionInstallDialogs.h"
#include "window/KeysBackFromPopovers.h"
#include "window/LastItemWatch.h"
#include "window/MainWindow.h"
#include "window/SidebarPresentation.h"
#include "window/SpaceEditorSheet.h"
#include "window/SpaceSwipe.h"
#include "window/StoreBanner.h"
#include "window/UpdateFeed.h"
#include "window/WindowCommands.h"
#include "window/WindowMenu.h"

namespace korvalin {

class CommandBarHost;
class DownloadToast;
class FaviconLoader;
class NotificationCenter;

class Browser;
class DownloadManager;
class PageFinder;
class StoredWindowFrame;
class UserDefaults;
class WebExtensions;
class ExtensionSourcePicker;
struct ExtensionInstallation;

// One browser window, the main one or a Private Window: the sidebar beside
// the page area, the sidebar's collapse and its peek from the left edge, and
// the window's side of deleting a Profile and of closing a Private Window.
class BrowserWindowController : public MainWindow {
public:
    static constexpr int width = 1280;
    static constexpr int height = 820;
    static constexpr int initialSidebarWidth = 250;

    // A window whose pages come from its own web view cache, with the
    // website data under `paths`; downloads go to the download manager. Pages
    // locate through `location`, else through the desktop's location service.
    // Favicons come from the application's loader (a window of its own gets
    // one of its own).
    BrowserWindowController(Browser& browser, DownloadManager& downloadManager, AppPaths paths,
                            Logger logger = Logger(), std::unique_ptr<LocationProvider> location = nullptr,
                            std::shared_ptr<FaviconLoader> favicons = nullptr);
    ~BrowserWindowController() override;
    BrowserWindowController(const BrowserWindowController&) = delete;
    BrowserWindowController& operator=(const BrowserWindowController&) = delete;

    Browser& browser() const { return browser_; }
    // The window's own style sheet.
    static const char* styleSheet();
    // The window's copy of the main menu, shown from the sidebar's top row.
    const WindowMenu& menu() const { return menu_; }
    // The visible tab's page starts loading before the window is presented,
    // so its web process starts while GTK sets up rendering.
    void show() override {
        webContent_.updateNow();
        window_.present();
    }
    void hide() override { window_.set_visible(false); }
    bool isVisible() const override { return window_.get_visible(); }
    bool isMinimized() const override;
    void showCommandBarForNewTab() override;
    void listWindows(const std::vector<std::string>& titles) override { menu_.listWindows(titles); }
    // Reminders show their tab; a page's notification also reaches its page.
    void didClickNotification(const NotificationRequest& request) override;
    // The desktop's notifications, for the window's pages.
    void setNotificationCenter(NotificationCenter* center) { cache_->setNotificationCenter(center); }
    // Shows the window's Command Bar, one at a time, over the whole window.
    CommandBarHost& commandBar() { return *commandBar_; }
    Gtk::ApplicationWindow& window() { return window_; }
    WebContentViewController& webContent() { return webContent_; }
    SidebarView& sidebar() { return *sidebar_; }
    bool isSidebarCollapsed() const { return presentation_.isCollapsed(); }
    bool isSidebarPeekShown() const { return presentation_.isPeekShown(); }

    // Opens the main menu from the sidebar (brought back when collapsed), as F10 does.
    void showMainMenu();
    // Toggle Sidebar; also the window action "win.toggle-sidebar".
    void toggleSidebarVisibility();
    // Brings a collapsed sidebar back: a pending prompt of the focused tab is drawn there.
    void revealSidebarForPrompt();
    SitePermissionRequests& permissionRequests() { return permissionRequests_; }
    // The window's extension manager.
    WebExtensions& extensions() { return cache_->extensions(); }
    // "Load Extension…": picks a folder or zip and installs it into the active Space's Profile.
    void loadExtension() { extensionDialogs_->loadExtension(); }
    // "Add from Chrome Web Store…": asks for a store link, then adds its extension.
    void addExtensionFromChromeWebStore() { extensionDialogs_->addExtensionFromChromeWebStore(); }
    // Adds the extension whose store page the focused tab shows.
    void addExtensionShownInFocusedTab() { extensionDialogs_->addExtensionShownInFocusedTab(); }
    // Installs the newer store versions of the extensions, asking over this window.
    void updateExtensionsFromChromeWebStore(std::function<void()> done) override {
        extensionDialogs_->updateExtensionsFromChromeWebStore(std::move(done));
    }
    // Asks before an extension is added or updated; `answer` gets true for the verb.
    void confirm(const ExtensionInstallation& installation, std::function<void(bool)> answer) {
        extensionDialogs_->confirm(installation, std::move(answer));
    }
    // Where "Load Extension…" asks for its folder or zip.
    void setExtensionSourcePicker(std::unique_ptr<ExtensionSourcePicker> picker);
    // The extension sheet or alert shown now, if any.
    AdwMessageDialog* extensionDialog() const { return extensionDialogs_->extensionDialog(); }
    // Deletes a Profile and drops the web views of the tabs that went with it.
    void deleteProfile(const UUID& id);
    void didClosePrivateWindow() override;
    // The main window's size and maximized state come from the preferences
    // and are kept there (a Private Window's never are).
    void rememberFrame(UserDefaults& defaults);
    // The toast of the newest download while it is shown.
    DownloadToast* downloadToast() const { return downloadToasts_ ? downloadToasts_->shown() : nullptr; }
    // The user's preferences, where the Space switcher keeps what the user confirmed.
    void useUserDefaults(UserDefaults* defaults) { defaults_ = defaults; }
    SpaceEditorSheet& spaceEditor() { return spaceEditor_; }

private:
    // Gives the keys back to the focused tab's page, or to the sidebar without one.
    void restoreFocus();
    void installSidebarEdge();
    void showSidebarPeek();
    void hideSidebarPeek();
    // Shows the sidebar, the peek and the window buttons as the presentation says.
    void applyPresentation();
    void observeLastItemClosing();
    // Asks the window's delegate before the window closes and tells it after.
    void followClosingAndActivation();
    void keepKeysWithoutPage();
    void observePermissionPrompts();
    void revealSidebarForPendingPrompt();
    void build();
    // The window's actions (menu commands and the sidebar's buttons).
    void installCommands();
    // The main window's two-finger swipe over the sidebar and its extension keys.
    void attachSpaceSwipe(Gtk::Widget& sidebar);
    void installExtensionKeys();
    // Follows the store and the focused pane's find state with the menu.
    void observeMenuState();
    void validateMenu();
    void stopValidatingMenu();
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
    ClosedPopoverSurfaces closedPopovers_{window_};
    // Every popover of the window gives the keys back to the page as it closes.
    KeysBackFromPopovers popoverKeys_{window_, [this] { restoreFocus(); }};
    // Stands in for a title bar, so the window keeps none: the sidebar's top row serves.
    Gtk::Box noTitleBar_;
    Gtk::Overlay overlay_;
    Gtk::Box content_{Gtk::Orientation::VERTICAL};
    StoreBanner storeBanner_;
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
    // A toast over the page area for each new download.
    std::unique_ptr<DownloadToasts> downloadToasts_;
    WindowMenu menu_{UpdateFeed::isSet()};
    IdleUpdate menuUpdate_{[this] { validateMenu(); }};
    sigc::connection menuStoreChanged_;
    sigc::connection panesChanged_;
    sigc::connection showsNoTab_;
    sigc::connection finderChanged_;
    PageFinder* watchedFinder_ = nullptr;
    std::unique_ptr<StoredWindowFrame> storedFrame_;
    std::unique_ptr<ExtensionInstallDialogs> extensionDialogs_;
    UserDefaults* defaults_ = nullptr;
    SpaceEditorSheet spaceEditor_{browser_};
    SpaceSwipe swipe_;
    // Last, so a shown bar goes before the overlay it lies in.
    std::unique_ptr<CommandBarHost> commandBar_;
    std::unique_ptr<WindowCommands> commands_;
    // Answers that come after the window went find it gone.
    Lifetime lifetime_;
};

}  // namespace korvalin
