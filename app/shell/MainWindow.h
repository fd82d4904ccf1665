#pragma once

namespace korvalin {

struct NotificationRequest;

// The main browser window as the application delegate drives it.
class MainWindow {
public:
    virtual ~MainWindow() = default;
    virtual void show() = 0;
    virtual bool isVisible() const = 0;
    virtual bool isMinimized() const = 0;
    // Opens the Command Bar for a new tab, as the New Tab command does.
    virtual void showCommandBarForNewTab() = 0;
    // A click on one of the application's notifications: shows its tab and the window.
    virtual void didClickNotification(const NotificationRequest&) {}
};

}  // namespace korvalin
