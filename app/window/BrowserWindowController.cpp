#include "window/BrowserWindowController.h"

#include <gtkmm/eventcontrollerkey.h>
#include <gtkmm/eventcontrollermotion.h>
#include <gtkmm/eventcontrollerscroll.h>

#include "common/AccessibleText.h"
#include "downloads/DownloadManager.h"
#include "downloads/DownloadsButton.h"
#include "extensions/WebExtensions.h"
#include "extensionviews/ExtensionCommandKeys.h"
#include "extensionviews/ExtensionsBar.h"
#include "platform/FaviconLoader.h"
#include "reminders/RemindersButton.h"
#include "sidebar/ArchiveView.h"
#include "sidebar/SpaceSwitcher.h"
#include "store/Browser.h"
#include "web/PageFinder.h"
#include "web/PageTabStops.h"
#include "web/SiteInfoView.h"
#include "web/SitePermissionPrompt.h"
#include "web/WebNotifications.h"
#include "window/CachedWebViews.h"
#include "window/CommandBarHost.h"
#include "window/ExtensionSourcePicker.h"
#include "window/SidebarWidth.h"
#include "window/StoredWindowFrame.h"

namespace korvalin {

namespace {

constexpr const char* windowStyle = ".korvalin-sidebar-peek { background: @window_bg_color; }\n";

}  // namespace

BrowserWindowController::BrowserWindowController(Browser& browser, DownloadManager& downloadManager, AppPaths paths,
                                                 Logger logger, std::unique_ptr<LocationProvider> location,
                                                 std::shared_ptr<FaviconLoader> favicons)
    : browser_(browser),
      permissionRequests_(browser),
      downloadManager_(downloadManager),
      favicons_(favicons ? std::move(favicons) : std::make_shared<FaviconLoader>()),
      cache_(std::make_unique<WebViewCache>(
          browser, [&downloadManager](WebKitDownload* download) { downloadManager.adopt(download); },
          permissionRequests_, std::move(paths), std::move(logger), std::move(location))),
      webViews_(std::make_unique<CachedWebViews>(*cache_)),
      webContent_(browser, *webViews_),
      storeBanner_(browser),
      split_(Gtk::Orientation::HORIZONTAL),
      promptCheck_([this] { revealSidebarForPendingPrompt(); }) {
    build();
    if (browser_.isPrivate()) return;
    cache_->extensions().didOpenWindow(GTK_WINDOW(window_.gobj()));
    installExtensionKeys();
    cache_->deleteDataOfDeletedProfiles();
}

void BrowserWindowController::installCommands() {
    commandBar_ = std::make_unique<CommandBarHost>(overlay_, browser_, *cache_, favicons_);
    // The page takes the keys again, not whatever GTK finds next to the field that went.
    commandBar_->didClose = [this] { restoreFocus(); };
    commands_ = std::make_unique<WindowCommands>(window_, browser_, *cache_, webContent_, *commandBar_, spaceEditor_,
                                                 [this] { showMainMenu(); });
}

void BrowserWindowController::showCommandBarForNewTab() { commandBar_->newTab(); }

void BrowserWindowController::setExtensionSourcePicker(std::unique_ptr<ExtensionSourcePicker> picker) {
    extensionDialogs_->setExtensionSourcePicker(std::move(picker));
}

void BrowserWindowController::didClickNotification(const NotificationRequest& request) {
    std::optional<NotificationClick> click = WebNotifications::clickOf(request);
    if (click && cache_->didClickNotification(click->notificationID, click->tabID)) show();
}

const char* BrowserWindowController::styleSheet() {
    return windowStyle;
}

std::unique_ptr<SidebarView> BrowserWindowController::makeSidebarView() {
    auto resetToHome = [this](const UUID& tabID) {
        browser_.resetTabToHome(tabID);
        auto tab = browser_.tab(tabID);
        if (tab && tab->homeURL) cache_->navigateLoadedPage(tabID, *tab->homeURL);
    };
    auto editSpace = [this](const std::optional<UUID>& spaceID) { spaceEditor_.present(spaceID); };
    auto sidebar = std::make_unique<SidebarView>(browser_, permissionRequests_,
                                                 cache_->extensions(), favicons_, resetToHome, editSpace);
    sidebar->setArchiveContent([favicons = favicons_](Browser& browser, std::function<void()> dismiss) {
        return Gtk::make_managed<ArchiveView>(browser, std::move(dismiss), favicons);
    });
    auto* downloadsButton = Gtk::make_managed<DownloadsButton>(downloadManager_);
    sidebar->slot(SidebarView::Slot::downloadsButton).append(*downloadsButton);
    auto* remindersButton = Gtk::make_managed<RemindersButton>(browser_, favicons_);
    sidebar->slot(SidebarView::Slot::remindersButton).append(*remindersButton);
    sidebar->setPermissionPromptContent(
        [](const SitePermissionRequests::Request& request, std::function<void(PermissionDecision)> answer) {
            return Gtk::make_managed<SitePermissionPrompt>(request, std::move(answer));
        });
    sidebar->setSiteInfoContent([](Browser& browser, const Tab& tab, const std::string& site) {
        return Gtk::make_managed<SiteInfoView>(browser, tab, site);
    });
    sidebar->setPrimaryMenu(menu_.model());
    // An item that a row's menu acted on and that is gone leaves the keys to the page.
    sidebar->setKeysBack([this] { restoreFocus(); });
    if (!browser_.isPrivate()) {
        sidebar->slot(SidebarView::Slot::extensionsBar)
            .append(*Gtk::make_managed<ExtensionsBar>(browser_, cache_->extensions(),
                                                      [view = sidebar.get()] { return view->extensionsBarRoom(); }));
        sidebar->slot(SidebarView::Slot::spaceSwitcher)
            .append(*Gtk::make_managed<SpaceSwitcher>(browser_, editSpace, [this] { return defaults_; }));
        attachSpaceSwipe(*sidebar);
    }
    return sidebar;
}

void BrowserWindowController::attachSpaceSwipe(Gtk::Widget& sidebar) {
    auto scroll = Gtk::EventControllerScroll::create();
    // No kinetic flag: the steps after the fingers lift never count.
    scroll->set_flags(Gtk::EventControllerScroll::Flags::BOTH_AXES);
    // Seen before the rows' scroller takes the event; it is never consumed.
    scroll->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
    scroll->signal_scroll_begin().connect([this] { swipe_.begin(); });
    scroll->signal_scroll_end().connect([this] { swipe_.end(); });
    scroll->signal_scroll().connect(
        [this](double dx, double dy) {
            if (auto by = swipe_.scroll(dx, dy)) browser_.switchSpace(*by);
            return false;
        },
        false);
    sidebar.add_controller(scroll);
}

void BrowserWindowController::installExtensionKeys() {
    // Before the focused page or field, after nothing else.
    window_.add_controller(makeExtensionCommandKeys(cache_->extensions()));
}

void BrowserWindowController::build() {
    sidebar_ = makeSidebarView();
    style_ = Gtk::CssProvider::create();
    style_->load_from_data(windowStyle);
    if (auto display = Gdk::Display::get_default())
        Gtk::StyleContext::add_provider_for_display(display, style_, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);

    window_.set_default_size(width, height);
    // Closing hides the window; whoever owns this controller decides when it goes.
    window_.set_hide_on_close(true);
    // The sidebar and the page area reach the top edge; the window buttons sit in the sidebar.
    noTitleBar_.set_visible(false);
    window_.set_titlebar(noTitleBar_);
    window_.set_title(browser_.isPrivate() ? "Private" : "Korvalin");

    sidebar_->set_size_request(SidebarWidth::minimum, -1);
    split_.set_start_child(*sidebar_);
    split_.set_end_child(webContent_.view());
    split_.set_resize_start_child(false);
    split_.set_shrink_start_child(false);
    split_.set_shrink_end_child(false);
    webContent_.view().set_size_request(SidebarWidth::pageMinimum, -1);
    split_.set_position(initialSidebarWidth);
    // The sidebar's size request keeps the minimum; the maximum is ours to keep.
    split_.property_position().signal_changed().connect([this] {
        if (!sidebar_->get_visible()) return;
        int clamped = SidebarWidth::clamped(split_.get_position());
        if (clamped < split_.get_position()) split_.set_position(clamped);
        // The toast follows the page area's leading edge.
        if (downloadToast()) overlay_.queue_allocate();
    });
    split_.set_vexpand(true);
    // F8 gives the divider the keyboard focus (Tab passes it by), so a reader
    // says it: a splitter named after the pane it sizes.
    setAccessibleRole(split_, GTK_ACCESSIBLE_ROLE_SEPARATOR);
    setAccessibleLabel(split_, "Sidebar");
    content_.append(storeBanner_);
    content_.append(split_);
    overlay_.set_child(content_);
    window_.set_child(overlay_);
    spaceEditor_.setWindow(&window_);

    window_.add_action("toggle-sidebar", [this] { toggleSidebarVisibility(); });
    installCommands();
    extensionDialogs_ = std::make_unique<ExtensionInstallDialogs>(window_, browser_, *cache_);
    observeMenuState();
    installSidebarEdge();
    followClosingAndActivation();
    window_.add_controller(makePageTabHandOff());
    keepKeysWithoutPage();
    observePermissionPrompts();
    downloadToasts_ = std::make_unique<DownloadToasts>(downloadManager_, overlay_, webContent_.view(), *commandBar_);
    if (browser_.isPrivate()) observeLastItemClosing();
}

BrowserWindowController::~BrowserWindowController() {
    showsNoTab_.disconnect();
    stopValidatingMenu();
    lastItemObservation_.disconnect();
    promptsChanged_.disconnect();
    focusChanged_.disconnect();
    downloadToasts_.reset();
    hideSidebarPeek();
    gtk_paned_set_start_child(split_.gobj(), nullptr);
    if (auto display = Gdk::Display::get_default()) Gtk::StyleContext::remove_provider_for_display(display, style_);
}

void BrowserWindowController::installSidebarEdge() {
    sidebarEdge_.set_size_request(SidebarWidth::hoverEdge, -1);
    sidebarEdge_.set_halign(Gtk::Align::START);
    sidebarEdge_.set_valign(Gtk::Align::FILL);
    auto motion = Gtk::EventControllerMotion::create();
    motion->signal_enter().connect([this](double, double) { showSidebarPeek(); });
    sidebarEdge_.add_controller(motion);
    overlay_.add_overlay(sidebarEdge_);
}

void BrowserWindowController::showSidebarPeek() {
    // Like the edge itself, the peek answers only in the active window.
    if (!window_.is_active() || !presentation_.enterEdge()) return;
    sidebarPeek_ = std::make_unique<Gtk::Box>(Gtk::Orientation::VERTICAL);
    sidebarPeek_->add_css_class("korvalin-sidebar-peek");
    sidebarPeek_->set_size_request(SidebarWidth::peek, -1);
    sidebarPeek_->set_halign(Gtk::Align::START);
    sidebarPeek_->set_valign(Gtk::Align::FILL);
    peekSidebar_ = makeSidebarView();
    peekSidebar_->set_vexpand(true);
    sidebarPeek_->append(*peekSidebar_);
    auto motion = Gtk::EventControllerMotion::create();
    motion->signal_leave().connect([this] {
        if (!presentation_.leavePeek()) return;
        // Not from inside the peek's own handler: it is about to be destroyed.
        presentationUpdate_.request();
    });
    sidebarPeek_->add_controller(motion);
    overlay_.add_overlay(*sidebarPeek_);
    applyPresentation();
}

void BrowserWindowController::hideSidebarPeek() {
    if (!sidebarPeek_) return;
    overlay_.remove_overlay(*sidebarPeek_);
    peekSidebar_.reset();
    sidebarPeek_.reset();
}

void BrowserWindowController::applyPresentation() {
    if (!presentation_.isPeekShown()) hideSidebarPeek();
    // The window buttons go and come with the sidebar (and show in the peek).
    sidebar_->set_visible(!presentation_.isCollapsed());
    if (downloadToast()) overlay_.queue_allocate();
}

bool BrowserWindowController::isMinimized() const {
    GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(const_cast<GtkApplicationWindow*>(window_.gobj())));
    return surface && GDK_IS_TOPLEVEL(surface) &&
           (gdk_toplevel_get_state(GDK_TOPLEVEL(surface)) & GDK_TOPLEVEL_STATE_MINIMIZED) != 0;
}

void BrowserWindowController::toggleSidebarVisibility() {
    presentation_.toggle();
    applyPresentation();
}

void BrowserWindowController::showMainMenu() {
    if (presentation_.isCollapsed()) toggleSidebarVisibility();
    sidebar_->showPrimaryMenu();
}

void BrowserWindowController::revealSidebarForPrompt() {
    if (presentation_.revealForPrompt()) applyPresentation();
}

void BrowserWindowController::followClosingAndActivation() {
    window_.signal_close_request().connect(
        [this] {
            if (shouldClose && !shouldClose()) return true;
            if (willClose) willClose();
            return false;  // the window hides; its owner decides when it goes
        },
        false);
    window_.property_is_active().signal_changed().connect([this] {
        if (!window_.is_active()) return;
        // Back from a window, dialog or menu that took the keys: when what had the
        // focus is gone or hidden, the page takes it, so the window's keys work at once.
        Gtk::Widget* focus = window_.get_focus();
        if (!focus || !focus->is_drawable() || focus->get_root() != &window_) restoreFocus();
        if (didBecomeKey) didBecomeKey();
    });
}

void BrowserWindowController::keepKeysWithoutPage() {
    showsNoTab_ = webContent_.showsNoTab.connect([this] {
        // After the sidebar has shown the new Space's lines.
        Glib::signal_idle().connect_once([this, alive = lifetime_.observer()] {
            if (!alive.isAlive()) return;
            // The page that had the keys went with its Space: the list takes them, where the keys work.
            Gtk::Widget* focus = window_.get_focus();
            if (focus && focus->is_drawable() && focus->get_root() == &window_) return;
            if (sidebar_->focusList()) window_.set_focus_visible(true);
        });
    });
}

void BrowserWindowController::restoreFocus() {
    // The page area shows what the store holds now first: after a Command Bar's
    // pick, the new tab's page takes the keys at once, not the list's New Tab
    // (nor the page it replaces) for the moment until its idle update.
    webContent_.updateNow();
    if (webContent_.focusPage()) return;
    // Without a page the list takes the keys, where they work; the top row's first button would only open its menu.
    if (!sidebar_->get_visible()) return;
    if (!sidebar_->focusList()) sidebar_->child_focus(Gtk::DirectionType::TAB_FORWARD);
}

void BrowserWindowController::observePermissionPrompts() {
    promptsChanged_ = permissionRequests_.changed.connect([this] { promptCheck_.request(); });
    focusChanged_ = browser_.changed.connect([this](BrowserField field) {
        if (field == BrowserField::state) promptCheck_.request();
    });
    // A prompt that is already pending counts too.
    promptCheck_.request();
}

void BrowserWindowController::revealSidebarForPendingPrompt() {
    auto focused = browser_.focusedTab();
    if (permissionRequests_.current(focused ? std::optional<UUID>(focused->id) : std::nullopt))
        revealSidebarForPrompt();
}

void BrowserWindowController::observeMenuState() {
    menuStoreChanged_ = browser_.changed.connect([this](BrowserField) { menuUpdate_.request(); });
    // New panes bring new finders: the one watched may be gone.
    panesChanged_ = webContent_.panesChanged.connect([this] {
        finderChanged_.disconnect();
        watchedFinder_ = nullptr;
        menuUpdate_.request();
    });
    validateMenu();
}

void BrowserWindowController::validateMenu() {
    PageFinder* finder = webContent_.focusedFinder();
    if (finder != watchedFinder_) {
        finderChanged_.disconnect();
        watchedFinder_ = finder;
        if (finder) finderChanged_ = finder->changed.connect([this] { menuUpdate_.request(); });
    }
    std::optional<FinderSnapshot> found;
    if (finder) found = FinderSnapshot{finder->matchCount()};
    menu_.apply(MenuValidation::of(browser_, found, cache_->extensions().chromeWebStoreEndpoints()), window_);
}

void BrowserWindowController::stopValidatingMenu() {
    menuStoreChanged_.disconnect();
    panesChanged_.disconnect();
    finderChanged_.disconnect();
    menuUpdate_.cancel();
}

void BrowserWindowController::observeLastItemClosing() {
    auto follow = [this] {
        if (lastItem_.update(!browser_.activeSpace().unpinnedItems.empty())) window_.close();
    };
    lastItemObservation_ = browser_.changed.connect([follow](BrowserField field) {
        if (field == BrowserField::state) follow();
    });
    follow();
}

void BrowserWindowController::deleteProfile(const UUID& id) {
    if (!browser_.deleteProfile(id)) return;
    webViews_->discardAll(browser_.loadedTabIDs());
    if (cache_) cache_->deleteDataOfDeletedProfiles();
}

void BrowserWindowController::rememberFrame(UserDefaults& defaults) {
    if (!browser_.isPrivate()) storedFrame_ = std::make_unique<StoredWindowFrame>(window_, defaults);
}

void BrowserWindowController::didClosePrivateWindow() {
    stopValidatingMenu();
    lastItemObservation_.disconnect();
    promptsChanged_.disconnect();
    focusChanged_.disconnect();
    promptCheck_.cancel();
    downloadToasts_->removeAll();
    webViews_->discardAll({});
}

}  // namespace korvalin
