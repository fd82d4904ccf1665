#include "shell/ExtensionUpdateTask.h"

#include "shell/AppEnvironment.h"
#include "window/MainWindow.h"

namespace korvalin {

ExtensionUpdateTask::ExtensionUpdateTask(AppEnvironment& environment, std::function<MainWindow*()> mainWindow)
    : environment_(environment),
      mainWindow_(std::move(mainWindow)),
      self_(std::make_shared<ExtensionUpdateTask*>(this)) {}

ExtensionUpdateTask::~ExtensionUpdateTask() {
    self_.reset();
    timer_.disconnect();
}

void ExtensionUpdateTask::start() {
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
    std::weak_ptr<ExtensionUpdateTask*> token = self_;
    window->updateExtensionsFromChromeWebStore([token] {
        if (auto self = token.lock()) (*self)->schedule(interval);
    });
}

}  // namespace korvalin
