/*
 * Keeps a chain of one-shot timers going: `start` sets the first, and `run` sets the next only
 * from the update's completion callback, so a slow update can't overlap the following one.
 */
#include "shell/ExtensionUpdateTask.h"

#include "shell/AppEnvironment.h"
#include "window/MainWindow.h"

namespace korvalin {

ExtensionUpdateTask::ExtensionUpdateTask(AppEnvironment& environment, std::function<MainWindow*()> mainWindow)
    : environment_(environment),
      mainWindow_(std::move(mainWindow)) {}

ExtensionUpdateTask::~ExtensionUpdateTask() { timer_.disconnect(); }

void ExtensionUpdateTask::start() {
    // Calling this again while a run is pending doesn't push that run back.
    if (!timer_.connected()) schedule(firstDelay);
}

void ExtensionUpdateTask::schedule(double seconds) {
    timer_.disconnect();
    timer_ = environment_.scheduleOnce(seconds, [this] { run(); });
}

void ExtensionUpdateTask::run() {
    timer_.disconnect();
    MainWindow* window = mainWindow_ ? mainWindow_() : nullptr;
    if (!window) {
        schedule(interval);
        return;
    }
    window->updateExtensionsFromChromeWebStore([alive = lifetime_.observer(), this] {
        if (alive.isAlive()) schedule(interval);
    });
}

}  // namespace korvalin
