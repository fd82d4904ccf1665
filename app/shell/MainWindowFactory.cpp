#include "shell/MainWindowFactory.h"

#include "shell/PlaceholderWindow.h"

namespace korvalin {

std::unique_ptr<MainWindow> makeMainWindow(Gtk::Application& application, Browser&) {
    return std::make_unique<PlaceholderWindow>(application);
}

}  // namespace korvalin
