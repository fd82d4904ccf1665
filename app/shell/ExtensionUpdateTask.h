#pragma once

#include <sigc++/connection.h>

#include <functional>
#include <memory>

#include "base/Lifetime.h"

namespace korvalin {

class AppEnvironment;
class MainWindow;

// The periodic store update of the main window's extensions: the first run a
// minute after launch, each next one five hours after the previous run has
// finished. A run is skipped, and the schedule kept, while there is no main
// window.
class ExtensionUpdateTask {
public:
    static constexpr double firstDelay = 60.0;
    static constexpr double interval = 18000.0;

    ExtensionUpdateTask(AppEnvironment& environment, std::function<MainWindow*()> mainWindow);
    ~ExtensionUpdateTask();
    ExtensionUpdateTask(const ExtensionUpdateTask&) = delete;
    ExtensionUpdateTask& operator=(const ExtensionUpdateTask&) = delete;

    void start();

private:
    void schedule(double seconds);
    void run();

    AppEnvironment& environment_;
    std::function<MainWindow*()> mainWindow_;
    sigc::connection timer_;
    // A run that ends after the task is gone schedules nothing.
    Lifetime lifetime_;
};

}  // namespace korvalin
