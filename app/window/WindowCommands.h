#pragma once

#include <gtkmm/applicationwindow.h>

#include <functional>

namespace korvalin {

class Browser;
class CommandBarHost;
class SpaceEditorSheet;
class WebContentViewController;
class WebViewCache;

// The window's actions, the menu commands and the sidebar's buttons reach:
// tabs, pages, find, zoom, editing, the window itself and Spaces, and F10 for
// the main menu. Installed on the window when made; lives as long as it.
class WindowCommands {
public:
    // `showMainMenu` opens the window's main menu, as F10 asks.
    WindowCommands(Gtk::ApplicationWindow& window, Browser& browser, WebViewCache& cache,
                   WebContentViewController& webContent, CommandBarHost& commandBar, SpaceEditorSheet& spaceEditor,
                   std::function<void()> showMainMenu);
    WindowCommands(const WindowCommands&) = delete;
    WindowCommands& operator=(const WindowCommands&) = delete;

private:
    void installMainMenuKey();
    void installTabCommands();
    void installPageCommands();
    void installWindowCommands();
    void installSpaceCommands();

    Gtk::ApplicationWindow& window_;
    Browser& browser_;
    WebViewCache& cache_;
    WebContentViewController& webContent_;
    CommandBarHost& commandBar_;
    SpaceEditorSheet& spaceEditor_;
    std::function<void()> showMainMenu_;
};

}  // namespace korvalin
