#include "shell/AppDelegate.h"

#include "platform/UserDefaults.h"
#include "shell/AppEnvironment.h"
#include "shell/AppSettings.h"
#include "shell/MainWindow.h"
#include "store/Browser.h"

namespace korvalin {

AppDelegate::AppDelegate(std::unique_ptr<Browser> browser, const UserDefaults& defaults, const URL& downloadsFolder,
                         AppEnvironment& environment)
    : browser_(std::move(browser)),
      defaults_(defaults),
      environment_(environment),
      downloads_(downloadsFolder),
      downloadManager_(downloads_) {}

AppDelegate::~AppDelegate() {
    idleTabsTimer_.disconnect();
    lowMemory_.disconnect();
}

void AppDelegate::applicationDidFinishLaunching() {
    if (windowController_ || launching_) return;
    launching_ = true;
    struct Launched {
        bool& launching;
        ~Launched() { launching = false; }
    } launched{launching_};
    environment_.explainKeychainIfNeeded();
    AppSettings::restore(*browser_, defaults_);
    downloads_.setChosenFolder(AppSettings::downloadsFolder(defaults_));
    browser_->archiveIdleItems();
    std::unique_ptr<MainWindow> window = environment_.makeMainWindow(*browser_, downloadManager_);
    window->show();
    if (!browser_->visibleItem()) window->showCommandBarForNewTab();
    windowController_ = std::move(window);
    environment_.activate();
    idleTabsTimer_ = environment_.scheduleRepeating(maintenanceInterval, [this] { maintain(); });
    lowMemory_ = environment_.watchLowMemory([this] { reclaimMemory(); });
}

void AppDelegate::open(const std::vector<URL>& urls) {
    for (const URL& url : urls) browser_->openTab(url);
    if (windowController_) windowController_->show();
    environment_.activate();
}

bool AppDelegate::applicationShouldHandleReopen() {
    if (windowController_ && !windowController_->isVisible() && !windowController_->isMinimized()) {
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

void AppDelegate::maintain() {
    browser_->unloadHiddenTabs();
    browser_->archiveIdleItems();
    browser_->checkReminders();
}

void AppDelegate::reclaimMemory() {
    // Each loaded tab holds a web process; hidden ones go first, without waiting for the delay.
    browser_->reclaimHiddenTabs();
}

}  // namespace korvalin
