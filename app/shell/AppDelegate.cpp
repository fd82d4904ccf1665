#include "shell/AppDelegate.h"

#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "shell/AppEnvironment.h"
#include "shell/AppSettings.h"
#include "shell/MainWindow.h"
#include "sidebar/ReminderNotifications.h"
#include "store/Browser.h"

namespace korvalin {

AppDelegate::AppDelegate(std::unique_ptr<Browser> browser, UserDefaults& defaults, const URL& downloadsFolder,
                         AppEnvironment& environment)
    : browser_(std::move(browser)),
      defaults_(defaults),
      environment_(environment),
      downloads_(downloadsFolder),
      downloadManager_(downloads_) {}

AppDelegate::~AppDelegate() {
    idleTabsTimer_.disconnect();
    lowMemory_.disconnect();
    // Before the window, whose tabs it may still name.
    reminderNotifications_.reset();
}

ReminderNotifications& AppDelegate::reminderNotifications() {
    if (!reminderNotifications_) {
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
    if (environment_.notificationCenter()) reminderNotifications().start();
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

void AppDelegate::didClickNotification(const std::string& identifier) {
    if (!windowController_) applicationDidFinishLaunching();
    NotificationCenter* center = environment_.notificationCenter();
    if (!windowController_ || !center) return;
    std::optional<NotificationRequest> request = center->request(identifier);
    if (!request) request = ReminderNotifications::requestOf(identifier);
    if (request) windowController_->didClickNotification(*request);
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
