#pragma once

#include <sigc++/connection.h>

#include <functional>
#include <memory>

namespace korvalin {

class Browser;
class DownloadManager;
class MainWindow;

// What the application delegate needs from the desktop and from the rest of
// the program. The running program passes the GTK application; tests pass a
// fake that records what was asked of it.
class AppEnvironment {
public:
    virtual ~AppEnvironment() = default;

    virtual void explainKeychainIfNeeded() = 0;
    virtual std::unique_ptr<MainWindow> makeMainWindow(Browser& browser, DownloadManager& downloadManager) = 0;
    // Brings the application to the front.
    virtual void activate() = 0;
    // Calls `tick` every `seconds` on the main loop until the connection is cut.
    virtual sigc::connection scheduleRepeating(double seconds, std::function<void()> tick) = 0;
    // Calls `warning` each time the desktop says memory runs low, until the connection is cut.
    virtual sigc::connection watchLowMemory(std::function<void()> warning) = 0;
};

}  // namespace korvalin
