#pragma once

#include <functional>
#include <string>
#include <vector>

namespace korvalin {

struct NotificationRequest;

// A browser window, the main one or a Private Window, as the application
// delegate drives it.
class MainWindow {
public:
    virtual ~MainWindow() = default;
    // Shows the window and brings it to the front.
    virtual void show() = 0;
    // Takes the window off the screen without closing it.
    virtual void hide() = 0;
    virtual bool isVisible() const = 0;
    virtual bool isMinimized() const = 0;
    // Opens the Command Bar for a new tab, as the New Tab command does.
    virtual void showCommandBarForNewTab() = 0;
    // The open browser windows by title, as the Window menu lists them; item
    // `i` presents the `i`th.
    virtual void listWindows(const std::vector<std::string>& titles) = 0;
    // Stops following the store and discards every web view of the window.
    virtual void didClosePrivateWindow() = 0;

    // The window's delegate. Asked when the user (or the window itself) closes
    // it: false keeps it open. Told when it has closed, and when it becomes
    // the active window.
    std::function<bool()> shouldClose;
    std::function<void()> willClose;
    std::function<void()> didBecomeKey;
    // A click on one of the application's notifications: shows its tab and the window.
    virtual void didClickNotification(const NotificationRequest&) {}
    // Installs the newer store versions of the window's extensions; `done` runs when finished.
    virtual void updateExtensionsFromChromeWebStore(std::function<void()> done) {
        if (done) done();
    }
};

}  // namespace korvalin
