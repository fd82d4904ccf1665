#pragma once

#include <memory>

#include "shell/MainWindow.h"

namespace Gtk {
class Application;
}

namespace korvalin {

class Browser;

// The main browser window over the main store, added to the application.
std::unique_ptr<MainWindow> makeMainWindow(Gtk::Application& application, Browser& browser);

}  // namespace korvalin
