#include "shell/MainWindowFactory.h"

#include <gtkmm.h>

#include <algorithm>
#include <optional>

#include "platform/WindowPlacement.h"
#include "window/BrowserWindowController.h"

namespace korvalin {

namespace {

// Marks the application's browser windows among its other windows.
constexpr const char* browserWindowClass = "korvalin-browser-window";

std::unique_ptr<BrowserWindowController> addBrowserWindow(Gtk::Application& application, Browser& browser,
                                                          DownloadManager& downloadManager, const AppPaths& paths,
                                                          std::shared_ptr<FaviconLoader> favicons,
                                                          NotificationCenter* notifications) {
    auto controller =
        std::make_unique<BrowserWindowController>(browser, downloadManager, paths, Logger(), nullptr, std::move(favicons));
    controller->setNotificationCenter(notifications);
    Gtk::ApplicationWindow& window = controller->window();
    window.add_css_class(browserWindowClass);
    application.add_window(window);
    // Closing only hides a browser window, which keeps the application
    // alive; closing the last shown window is quitting.
    window.signal_hide().connect([&application] {
        for (Gtk::Window* other : application.get_windows())
            if (other->get_visible()) return;
        application.quit();
    });
    return controller;
}

}  // namespace

std::unique_ptr<MainWindow> makeMainWindow(Gtk::Application& application, Browser& browser,
                                           DownloadManager& downloadManager, const AppPaths& paths,
                                           std::shared_ptr<FaviconLoader> favicons, UserDefaults& defaults,
                                           NotificationCenter* notifications) {
    auto controller = addBrowserWindow(application, browser, downloadManager, paths, std::move(favicons), notifications);
    controller->useUserDefaults(&defaults);
    controller->rememberFrame(defaults);
    return controller;
}

std::unique_ptr<MainWindow> makePrivateWindow(Gtk::Application& application, Browser& browser,
                                              DownloadManager& downloadManager, const AppPaths& paths,
                                              std::shared_ptr<FaviconLoader> favicons) {
    Gtk::Window* front = frontBrowserWindow(application);
    // Private pages post no notifications.
    auto controller = addBrowserWindow(application, browser, downloadManager, paths, std::move(favicons), nullptr);
    if (front) {
        // A window shown a moment ago may have no size yet: then the size it asked for.
        int width = front->get_width(), height = front->get_height();
        if (width < 1 || height < 1) front->get_default_size(width, height);
        // No larger than the monitor it opens on.
        if (std::optional<GdkRectangle> area = WindowPlacement::monitorArea(front)) {
            width = std::min(width, area->width);
            height = std::min(height, area->height);
        }
        if (width > 0 && height > 0) controller->window().set_default_size(width, height);
        WindowPlacement::cascadeFrom(controller->window(), *front);
    } else {
        WindowPlacement::centreOnScreen(controller->window());
    }
    return controller;
}

Gtk::Window* frontBrowserWindow(Gtk::Application& application) {
    // The application lists its windows most recently active first.
    for (Gtk::Window* each : application.get_windows())
        if (each->get_visible() && each->has_css_class(browserWindowClass)) return each;
    return nullptr;
}

}  // namespace korvalin
