#pragma once

#include <glibmm/refptr.h>

#include <memory>

#include "base/URL.h"
#include "base/UUID.h"
#include "common/AppPaths.h"
#include "platform/GioNotificationCenter.h"
#include "platform/LibsecretKeychain.h"
#include "platform/LowMemoryWarnings.h"
#include "shell/AppEnvironment.h"

namespace Gtk {
class Application;
}

namespace korvalin {

class AppDelegate;
class AppPanels;
class FaviconLoader;
class UserDefaults;

// The running program: the GTK application with its desktop identity, the
// main store and the application delegate, and the desktop side of what the
// delegate asks for. A second start hands its links to the running one.
class BrowserApplication : private AppEnvironment {
public:
    // `nonUnique` runs without claiming the application's bus name (tests).
    explicit BrowserApplication(AppPaths paths, bool nonUnique = false);
    ~BrowserApplication() override;

    // Runs until the last window closes; the process's exit status.
    int run(int argc, char** argv);

    Gtk::Application& application() { return *application_; }
    // None before `run` has opened the store, and in a start that only handed over its links.
    AppDelegate* delegate() { return delegate_.get(); }
    // Settings, About and the updater; none before `run` has opened the store.
    AppPanels* panels() { return panels_.get(); }

private:
    // The application's keys and its own commands (Quit, Private Windows, the window list).
    void installMenuCommands();
    // Takes over the former program's data; false when the start must end (status 0).
    bool migrateFormerData();
    // Writes the application's desktop entry when none is installed.
    void installDesktopEntry();
    // The Settings window's deletion, carried out by the main window.
    void deleteProfile(const UUID& id);
    void explainKeychainIfNeeded() override;
    std::unique_ptr<MainWindow> makeMainWindow(Browser& browser, DownloadManager& downloadManager) override;
    std::unique_ptr<Browser> makePrivateStore() override;
    std::unique_ptr<MainWindow> makePrivateWindow(Browser& browser, DownloadManager& downloadManager) override;
    void activate() override;
    void terminate() override;
    sigc::connection scheduleRepeating(double seconds, std::function<void()> tick) override;
    sigc::connection runSoon(std::function<void()> work) override;
    sigc::connection watchLowMemory(std::function<void()> warning) override;
    NotificationCenter* notificationCenter() override { return notifications_.get(); }
    sigc::connection scheduleOnce(double seconds, std::function<void()> fire) override;
    // Clicks on notifications come back as the application's action.
    void installNotificationClicks();
    // The desktop's events, connected before anything can keep start-up
    // waiting, so links handed over meanwhile are kept until the delegate exists.
    void connectEvents();

    AppPaths paths_;
    Glib::RefPtr<Gtk::Application> application_;
    LibsecretKeychain keychain_;
    std::unique_ptr<UserDefaults> defaults_;
    // Every window's favicons come from this one loader and its one cache.
    std::shared_ptr<FaviconLoader> favicons_;
    // Before the delegate, whose reminders and windows post through it.
    std::unique_ptr<GioNotificationCenter> notifications_;
    std::unique_ptr<AppDelegate> delegate_;
    std::vector<URL> earlyLinks_;
    std::unique_ptr<LowMemoryWarnings> lowMemory_;
    // Declared after the delegate, so it goes before the store it shows.
    std::unique_ptr<AppPanels> panels_;
};

}  // namespace korvalin
