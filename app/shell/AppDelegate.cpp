/*
 * Runs the application's life around one main store and window, plus any number of Private Windows
 * with stores of their own. Launching restores the settings, shows the main window and then starts
 * the reminders, the maintenance timer, the extension updates and the low-memory watch. Windows
 * report back through the callbacks set in becomeDelegate(). A closing Private Window is first
 * marked and unlisted, then destroyed from the main loop, and its store and downloads are kept
 * until cancelled downloads have stopped. Each change to the set of shown windows is followed by
 * listWindows(), which keeps the menu's titles and listed_ in the same order.
 */
#include "shell/AppDelegate.h"

#include <algorithm>

#include "platform/NotificationCenter.h"
#include "platform/ReminderNotifications.h"
#include "platform/UserDefaults.h"
#include "shell/AppEnvironment.h"
#include "shell/AppSettings.h"
#include "shell/ExtensionUpdateTask.h"
#include "store/Browser.h"
#include "window/MainWindow.h"

namespace korvalin {

namespace {
constexpr std::string_view category = "AppDelegate";
}  // namespace

AppDelegate::AppDelegate(std::unique_ptr<Browser> browser, UserDefaults& defaults, const URL& downloadsFolder,
                         AppEnvironment& environment, Logger logger)
    : browser_(std::move(browser)),
      defaults_(defaults),
      downloadsFolder_(downloadsFolder),
      environment_(environment),
      logger_(std::move(logger)),
      downloads_(downloadsFolder),
      downloadManager_(downloads_) {}

AppDelegate::~AppDelegate() {
    // The scheduled callbacks capture this, so they are cut off before anything they use goes.
    closing_.disconnect();
    downloadsStopping_.disconnect();
    idleTabsTimer_.disconnect();
    extensionUpdates_.reset();
    lowMemory_.disconnect();
    // Before the window, whose tabs it may still name.
    reminderNotifications_.reset();
    // Windows first: they show the stores and downloads that go after them.
    for (auto& window : privateWindows_) {
        // Cancelled while the window, its store and its downloads are all still there.
        window->downloadManager->cancelAll();
        window->controller.reset();
    }
    windowController_.reset();
}

// Needs a notification center, as the pointer is dereferenced here; launching checks for one
// before it calls this.
ReminderNotifications& AppDelegate::reminderNotifications() {
    if (!reminderNotifications_) {
        // The record keeps the date in the defaults as seconds since the reference date; with
        // nothing stored it gives none, not a date of 0.
        ReminderNotifications::CheckRecord record{
            [this]() -> std::optional<Date> {
                if (auto seconds = defaults_.doubleValue(remindersShownUntilKey)) return Date{*seconds};
                return std::nullopt;
            },
            [this](Date at) { defaults_.setDouble(remindersShownUntilKey, at.secondsSinceReferenceDate); }};
        reminderNotifications_ = std::make_unique<ReminderNotifications>(
            *browser_, *environment_.notificationCenter(),
            [this](double seconds, std::function<void()> fire) {
                return environment_.scheduleOnce(seconds, std::move(fire));
            },
            std::move(record));
    }
    return *reminderNotifications_;
}

void AppDelegate::applicationDidFinishLaunching() {
    // Does nothing once there is a main window, or while an earlier call is still at work.
    if (windowController_ || launching_) return;
    launching_ = true;
    // Clears the flag however the function is left, an exception included, so a failed launch can
    // be tried again.
    struct Launched {
        bool& launching;
        ~Launched() { launching = false; }
    } launched{launching_};
    environment_.explainKeychainIfNeeded();
    AppSettings::restore(*browser_, defaults_);
    downloads_.setChosenFolder(AppSettings::downloadsFolder(defaults_));
    // Archived before the window is made, so it opens on what is left, and the check for a visible
    // item below sees the same.
    browser_->archiveIdleItems();
    std::unique_ptr<MainWindow> window = environment_.makeMainWindow(*browser_, downloadManager_);
    becomeDelegate(*window);
    window->show();
    if (!browser_->visibleItem()) window->showCommandBarForNewTab();
    // Set only after the window is shown. Until then open() adds tabs to the store but leaves the
    // showing to this launch.
    windowController_ = std::move(window);
    listWindows();
    environment_.activate();
    if (environment_.notificationCenter()) reminderNotifications().start();
    idleTabsTimer_ = environment_.scheduleRepeating(maintenanceInterval, [this] { maintain(); });
    // The window is looked up at each call rather than captured.
    extensionUpdates_ = std::make_unique<ExtensionUpdateTask>(environment_, [this] { return windowController_.get(); });
    extensionUpdates_->start();
    lowMemory_ = environment_.watchLowMemory([this] { reclaimMemory(); });
}

void AppDelegate::open(const std::vector<URL>& urls) {
    // Opened before the window is shown, and also when there is none yet.
    for (const URL& url : urls) browser_->openTab(url);
    if (windowController_) {
        // The window may have been hidden and unlisted by windowShouldClose(), so it goes back
        // into the menu as it is shown.
        mainWindowListed_ = true;
        listWindows();
        windowController_->show();
    }
    environment_.activate();
}

bool AppDelegate::applicationShouldHandleReopen() {
    // A minimized window doesn't count as hidden and is left as it is.
    if (windowController_ && !windowController_->isVisible() && !windowController_->isMinimized()) {
        mainWindowListed_ = true;
        listWindows();
        windowController_->show();
    }
    return true;
}

void AppDelegate::didActivate() {
    // While launching waits, the window it is about to show is the answer.
    if (launching_) return;
    if (!windowController_) {
        applicationDidFinishLaunching();
    } else {
        applicationShouldHandleReopen();
    }
}

void AppDelegate::didOpen(const std::vector<URL>& urls) {
    // The links become tabs of the store at once; a launch that is waiting
    // shows them with the window it makes.
    open(urls);
    if (!windowController_) applicationDidFinishLaunching();
}

void AppDelegate::openPrivateWindow(const std::optional<URL>& url) {
    auto window = std::make_unique<PrivateWindow>();
    // A store that can't be made is logged and ends the attempt; nothing has been listed or shown
    // by then.
    try {
        window->browser = environment_.makePrivateStore();
    } catch (const std::exception& error) {
        logger_.error(category, std::string("Opening a Private Window failed: ") + error.what());
        return;
    }
    // The delay of this moment: later changes reach only windows opened after them.
    window->browser->setUnloadDelay(browser_->unloadDelay());
    window->downloads = std::make_unique<Downloads>(downloadsFolder_);
    window->downloads->setChosenFolder(AppSettings::downloadsFolder(defaults_));
    window->downloadManager = std::make_unique<DownloadManager>(*window->downloads);
    window->controller = environment_.makePrivateWindow(*window->browser, *window->downloadManager);
    // Without a window, the new store and downloads go with the local pointer.
    if (!window->controller) return;
    // Taken before the move below empties the pointer; the objects themselves stay where they are.
    MainWindow& controller = *window->controller;
    Browser& store = *window->browser;
    becomeDelegate(controller);
    privateWindows_.push_back(std::move(window));
    listWindows();
    controller.show();
    if (url) {
        store.openTab(*url);
    } else {
        controller.showCommandBarForNewTab();
    }
    environment_.activate();
}

// The callbacks hold the window by reference. They are stored in that same window, so they go with
// it.
void AppDelegate::becomeDelegate(MainWindow& window) {
    window.shouldClose = [this, &window] { return windowShouldClose(window); };
    window.willClose = [this, &window] { windowWillClose(window); };
    window.didBecomeKey = [this, &window] { windowDidBecomeKey(window); };
}

bool AppDelegate::windowShouldClose(MainWindow& window) {
    // A Private Window already marked as closing doesn't count. With one open and one closing the
    // main window hides; with only the closing one left it may close.
    bool privateWindowsOpen = std::any_of(privateWindows_.begin(), privateWindows_.end(),
                                          [](const auto& each) { return !each->closing; });
    if (&window != windowController_.get() || !privateWindowsOpen) return true;
    // The main store, its web views and its window stay as they are.
    windowController_->hide();
    mainWindowListed_ = false;
    listWindows();
    return false;
}

void AppDelegate::windowWillClose(MainWindow& window) {
    // The main window isn't in this list, so its closing ends here, as does a second call for a
    // window already marked.
    auto found = std::find_if(privateWindows_.begin(), privateWindows_.end(),
                              [&window](const auto& each) { return each->controller.get() == &window; });
    if (found == privateWindows_.end() || (*found)->closing) return;
    (*found)->closing = true;
    // At once, so downloads stop even when the application ends with this window.
    (*found)->downloadManager->cancelAll();
    // The window leaves listed_ now, before its controller is destroyed and the plain pointer
    // there would dangle.
    listWindows();
    // Not inside the window's own signal handler: the window goes with its controller.
    if (!closing_.connected()) closing_ = environment_.runSoon([this] { finishClosingPrivateWindows(); });
}

void AppDelegate::finishClosingPrivateWindows() {
    for (auto each = privateWindows_.begin(); each != privateWindows_.end();) {
        if (!(*each)->closing) {
            ++each;
            continue;
        }
        // Taken out of the list first, so privateWindows_ no longer holds the entry while its
        // window is torn down.
        std::unique_ptr<PrivateWindow> closed = std::move(*each);
        each = privateWindows_.erase(each);
        closed->controller->didClosePrivateWindow();
        closed->controller.reset();
        // Downloads that haven't stopped need their manager and list a while longer, so the entry
        // is kept without its window.
        if (closed->downloadManager->hasWork()) {
            closed->downloads->changed.connect([this](Downloads::Field) {
                // Dropping the entry destroys the very list that is signalling, so it waits for
                // the main loop. Several changes in a row share one run.
                if (!downloadsStopping_.connected())
                    downloadsStopping_ = environment_.runSoon([this] { dropStoppedDownloads(); });
            });
            stoppingDownloads_.push_back(std::move(closed));
        }
    }
    // With the last Private Window gone and the main window hidden, no window would be left to
    // see, so the application ends. A minimized main window keeps it running.
    if (privateWindows_.empty() && windowController_ && !windowController_->isVisible() &&
        !windowController_->isMinimized())
        environment_.terminate();
}

void AppDelegate::dropStoppedDownloads() {
    std::erase_if(stoppingDownloads_, [](const auto& each) { return !each->downloadManager->hasWork(); });
}

// The main window can come back by ways other than open() or reopening; taking the focus puts it
// back in the menu. Once listed, nothing is rebuilt.
void AppDelegate::windowDidBecomeKey(MainWindow& window) {
    if (&window != windowController_.get() || mainWindowListed_) return;
    mainWindowListed_ = true;
    listWindows();
}

// Fills listed_ and titles side by side, so a menu index finds its window. With the main window
// listed and the first of two Private Windows closing, index 0 is the main window and index 1 the
// second Private one. With the main window hidden, the Private Windows start at 0.
void AppDelegate::listWindows() {
    listed_.clear();
    std::vector<std::string> titles;
    if (windowController_ && mainWindowListed_) {
        listed_.push_back(windowController_.get());
        titles.push_back(mainWindowTitle);
    }
    for (const auto& each : privateWindows_) {
        if (each->closing) continue;
        listed_.push_back(each->controller.get());
        titles.push_back(privateWindowTitle);
    }
    if (windowController_) windowController_->listWindows(titles);
    for (const auto& each : privateWindows_)
        if (!each->closing) each->controller->listWindows(titles);
}

void AppDelegate::presentListedWindow(int index) {
    // An index outside the current list, as from a menu drawn before a window closed, is ignored.
    if (index < 0 || static_cast<std::size_t>(index) >= listed_.size()) return;
    listed_[static_cast<std::size_t>(index)]->show();
}

void AppDelegate::didClickNotification(const std::string& identifier) {
    if (!windowController_) applicationDidFinishLaunching();
    NotificationCenter* center = environment_.notificationCenter();
    // Still no window when the click comes during a launch that is waiting, and then the click is
    // dropped.
    if (!windowController_ || !center) return;
    std::optional<NotificationRequest> request = center->request(identifier);
    // When the center has no request for the identifier, one is sought from the identifier itself.
    if (!request) request = ReminderNotifications::requestOf(identifier);
    if (request) windowController_->didClickNotification(*request);
}

void AppDelegate::maintain() {
    browser_->unloadHiddenTabs();
    browser_->archiveIdleItems();
    browser_->checkReminders();
    // Private stores only have hidden tabs unloaded; archiving and the reminder check are for the
    // main store.
    for (const auto& each : privateWindows_) each->browser->unloadHiddenTabs();
    // Downloads that stopped without a word to the list go too.
    dropStoppedDownloads();
}

void AppDelegate::reclaimMemory() {
    // Each loaded tab holds a web process; hidden ones go first, without waiting for the delay.
    browser_->reclaimHiddenTabs();
}

}  // namespace korvalin
