#pragma once

#include <sigc++/connection.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/URL.h"
#include "downloads/Downloads.h"
#include "web/DownloadManager.h"

namespace korvalin {

class AppEnvironment;
class Browser;
class MainWindow;
class ReminderNotifications;
class UserDefaults;

// Owns the main store and the main window, brings them up in a fixed order
// when launching finishes, keeps the store maintained, and answers the
// application's events: links handed over by the system and reopening.
class AppDelegate {
public:
    static constexpr double maintenanceInterval = 60.0;

    // `downloadsFolder`: the user's Downloads folder, where downloads go unless another is chosen.
    AppDelegate(std::unique_ptr<Browser> browser, UserDefaults& defaults, const URL& downloadsFolder,
                AppEnvironment& environment);
    ~AppDelegate();
    AppDelegate(const AppDelegate&) = delete;
    AppDelegate& operator=(const AppDelegate&) = delete;

    Browser& browser() { return *browser_; }
    // None until launching has finished, then never replaced.
    MainWindow* windowController() { return windowController_.get(); }
    // The main window's downloads, shared with it.
    DownloadManager& downloadManager() { return downloadManager_; }

    void applicationDidFinishLaunching();
    // Each link opens as a new tab of the main store; the last one ends up visible.
    void open(const std::vector<URL>& urls);
    // Shows the main window again when it is hidden; always true.
    bool applicationShouldHandleReopen();

    // The desktop's two ways of starting or re-entering the application: the
    // first event of a run finishes launching (after opening its links, so the
    // window starts on them); later ones reopen or open links.
    void didActivate();
    void didOpen(const std::vector<URL>& urls);
    // A click on a notification with that identifier; one that starts the
    // application finishes launching first.
    void didClickNotification(const std::string& identifier);

    // Made on first use, started once launching has finished.
    ReminderNotifications& reminderNotifications();
    // Where the time up to which reminders were shown is kept between runs.
    static constexpr const char* remindersShownUntilKey = "remindersShownUntil";

private:
    void maintain();
    void reclaimMemory();

    std::unique_ptr<Browser> browser_;
    UserDefaults& defaults_;
    AppEnvironment& environment_;
    std::unique_ptr<MainWindow> windowController_;
    std::unique_ptr<ReminderNotifications> reminderNotifications_;
    Downloads downloads_;
    DownloadManager downloadManager_;
    sigc::connection idleTabsTimer_;
    sigc::connection lowMemory_;
    // Launching can wait on the user (the keychain notice); events that come
    // meanwhile must not start it a second time.
    bool launching_ = false;
};

}  // namespace korvalin
