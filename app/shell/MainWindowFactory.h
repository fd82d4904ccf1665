#pragma once

#include <memory>

#include "common/AppPaths.h"
#include "window/MainWindow.h"

namespace Gtk {
class Application;
class Window;
}

namespace korvalin {

class Browser;
class DownloadManager;
class FaviconLoader;
class NotificationCenter;
class UserDefaults;

// The main browser window over the main store, added to the application,
// at the size stored in `defaults`. The application quits once no window is
// shown. Its pages post through `notifications`.
std::unique_ptr<MainWindow> makeMainWindow(Gtk::Application& application, Browser& browser,
                                           DownloadManager& downloadManager, const AppPaths& paths,
                                           std::shared_ptr<FaviconLoader> favicons, UserDefaults& defaults,
                                           NotificationCenter* notifications = nullptr);

// A Private Window over its own store, added to the application: the size of
// the front browser window and one cascade step from it, or centred on the
// screen when no browser window is shown.
std::unique_ptr<MainWindow> makePrivateWindow(Gtk::Application& application, Browser& browser,
                                              DownloadManager& downloadManager, const AppPaths& paths,
                                              std::shared_ptr<FaviconLoader> favicons);

// The browser window most recently active that is shown, if any.
Gtk::Window* frontBrowserWindow(Gtk::Application& application);

}  // namespace korvalin
