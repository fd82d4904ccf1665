#pragma once

#include <memory>

#include "shell/AppPaths.h"
#include "shell/MainWindow.h"

namespace Gtk {
class Application;
}

namespace korvalin {

class Browser;
class DownloadManager;
class FaviconLoader;
class UserDefaults;

// The main browser window over the main store, added to the application.
// The application quits once no window is shown. The window keeps what the
// user confirms in `defaults`.
std::unique_ptr<MainWindow> makeMainWindow(Gtk::Application& application, Browser& browser,
                                           DownloadManager& downloadManager, const AppPaths& paths,
                                           std::shared_ptr<FaviconLoader> favicons, UserDefaults* defaults);

}  // namespace korvalin
