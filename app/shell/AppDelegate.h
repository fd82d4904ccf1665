#pragma once

#include <sigc++/connection.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/Log.h"
#include "base/URL.h"
#include "downloads/DownloadManager.h"
#include "downloads/Downloads.h"

namespace korvalin {

class AppEnvironment;
class Browser;
class ExtensionUpdateTask;
class MainWindow;
class ReminderNotifications;
class UserDefaults;

// Owns the main store and the main window, brings them up in a fixed order
// when launching finishes, keeps the stores maintained, opens Private
// Windows, and answers the application's events: links handed over by the
// system, reopening and the closing of every browser window.
class AppDelegate {
public:
    static constexpr double maintenanceInterval = 60.0;
    static constexpr const char* mainWindowTitle = "Korvalin";
    static constexpr const char* privateWindowTitle = "Private";

    // `downloadsFolder`: the user's Downloads folder, where downloads go unless another is chosen.
    AppDelegate(std::unique_ptr<Browser> browser, UserDefaults& defaults, const URL& downloadsFolder,
                AppEnvironment& environment, Logger logger = Logger());
    ~AppDelegate();
    AppDelegate(const AppDelegate&) = delete;
    AppDelegate& operator=(const AppDelegate&) = delete;

    Browser& browser() { return *browser_; }
    // None until launching has finished, then never replaced.
    MainWindow* windowController() { return windowController_.get(); }
    // The main window's downloads, shared with it.
    DownloadManager& downloadManager() { return downloadManager_; }

    // One open Private Window: its own store, downloads and window.
    struct PrivateWindow {
        std::unique_ptr<Browser> browser;
        std::unique_ptr<Downloads> downloads;
        std::unique_ptr<DownloadManager> downloadManager;
        // Last, so the window goes before the store and downloads it shows.
        std::unique_ptr<MainWindow> controller;
        bool closing = false;
    };
    // The open Private Windows in the order they were opened.
    const std::vector<std::unique_ptr<PrivateWindow>>& privateWindows() const { return privateWindows_; }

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

    // A new Private Window: with `url` as its one tab, else with the Command Bar open.
    void openPrivateWindow(const std::optional<URL>& url = std::nullopt);
    // The window delegate: the main window only hides while Private Windows
    // are open; a closed Private Window goes on the next turn of the main loop.
    bool windowShouldClose(MainWindow& window);
    void windowWillClose(MainWindow& window);
    void windowDidBecomeKey(MainWindow& window);
    // Presents the window the Window menu lists at `index`.
    void presentListedWindow(int index);

private:
    void maintain();
    void reclaimMemory();
    void becomeDelegate(MainWindow& window);
    // Tells every window which windows the Window menu lists.
    void listWindows();
    void finishClosingPrivateWindows();
    void dropStoppedDownloads();

    std::unique_ptr<Browser> browser_;
    UserDefaults& defaults_;
    URL downloadsFolder_;
    AppEnvironment& environment_;
    Logger logger_;
    std::unique_ptr<MainWindow> windowController_;
    std::unique_ptr<ReminderNotifications> reminderNotifications_;
    Downloads downloads_;
    DownloadManager downloadManager_;
    std::vector<std::unique_ptr<PrivateWindow>> privateWindows_;
    // Closed Private Windows whose cancelled downloads have not stopped yet:
    // their partial files are removed once the engine reports the stop.
    std::vector<std::unique_ptr<PrivateWindow>> stoppingDownloads_;
    // Whether the main window is in the Window menu: not while it is hidden.
    bool mainWindowListed_ = true;
    std::vector<MainWindow*> listed_;
    sigc::connection closing_;
    sigc::connection downloadsStopping_;
    sigc::connection idleTabsTimer_;
    std::unique_ptr<ExtensionUpdateTask> extensionUpdates_;
    sigc::connection lowMemory_;
    // Launching can wait on the user (the keychain notice); events that come
    // meanwhile must not start it a second time.
    bool launching_ = false;
};

}  // namespace korvalin
