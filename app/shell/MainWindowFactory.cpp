#include "shell/MainWindowFactory.h"

#include <gtkmm.h>

#include "window/BrowserWindowController.h"

namespace korvalin {

std::unique_ptr<MainWindow> makeMainWindow(Gtk::Application& application, Browser& browser,
                                           DownloadManager& downloadManager, const AppPaths& paths,
                                           std::shared_ptr<FaviconLoader> favicons, UserDefaults* defaults) {
    auto controller =
        std::make_unique<BrowserWindowController>(browser, downloadManager, paths, Logger(), nullptr, std::move(favicons));
    controller->useUserDefaults(defaults);
    Gtk::ApplicationWindow& window = controller->window();
    application.add_window(window);
    // Closing only hides the browser window, which keeps the application
    // alive; closing the last shown window is quitting.
    window.signal_hide().connect([&application] {
        for (Gtk::Window* other : application.get_windows())
            if (other->get_visible()) return;
        application.quit();
    });
    return controller;
}

}  // namespace korvalin
