#pragma once

#include <sigc++/connection.h>

#include <functional>
#include <memory>

namespace korvalin {

class Browser;
class DownloadManager;
class MainWindow;
class NotificationCenter;

// What the application delegate needs from the desktop and from the rest of
// the program. The running program passes the GTK application; tests pass a
// fake that records what was asked of it.
class AppEnvironment {
public:
    virtual ~AppEnvironment() = default;

    virtual void explainKeychainIfNeeded() = 0;
    virtual std::unique_ptr<MainWindow> makeMainWindow(Browser& browser, DownloadManager& downloadManager) = 0;
    // A Private Window's store, in memory only; throws when it cannot be made.
    virtual std::unique_ptr<Browser> makePrivateStore() = 0;
    // A Private Window over its own store and downloads, the size of the front
    // browser window; none when no window could be made.
    virtual std::unique_ptr<MainWindow> makePrivateWindow(Browser& browser, DownloadManager& downloadManager) = 0;
    // Brings the application to the front.
    virtual void activate() = 0;
    // Ends the application's main loop.
    virtual void terminate() = 0;
    // Calls `tick` every `seconds` on the main loop until the connection is cut.
    virtual sigc::connection scheduleRepeating(double seconds, std::function<void()> tick) = 0;
    // Calls `work` once on a later turn of the main loop, unless the connection is cut first.
    virtual sigc::connection runSoon(std::function<void()> work) = 0;
    // Calls `warning` each time the desktop says memory runs low, until the connection is cut.
    virtual sigc::connection watchLowMemory(std::function<void()> warning) = 0;
    // The desktop's notifications; none where nothing may be posted.
    virtual NotificationCenter* notificationCenter() { return nullptr; }
    // Calls `fire` once after `seconds` on the main loop unless the connection
    // is cut first; `fire` may cut it itself.
    virtual sigc::connection scheduleOnce(double, std::function<void()>) { return {}; }
};

}  // namespace korvalin
