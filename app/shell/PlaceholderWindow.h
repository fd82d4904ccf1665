#pragma once

#include <memory>

#include "shell/MainWindow.h"

namespace Gtk {
class Application;
class ApplicationWindow;
}  // namespace Gtk

namespace korvalin {

// A bare application window standing in for the browser window.
class PlaceholderWindow : public MainWindow {
public:
    explicit PlaceholderWindow(Gtk::Application& application);
    ~PlaceholderWindow() override;

    void show() override;
    bool isVisible() const override;
    bool isMinimized() const override;
    void showCommandBarForNewTab() override {}

private:
    std::unique_ptr<Gtk::ApplicationWindow> window_;
};

}  // namespace korvalin
