#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "base/Log.h"
#include "extensions/engine/Engine.h"

namespace korvalin {

class NotificationCenter;

// Makes each Profile's WebKitController with its own extension storage file in
// the data folder; zips are unpacked below `unpackFolder`.
class WebKitEngine : public engine::Engine {
public:
    WebKitEngine(std::filesystem::path dataFolder, std::filesystem::path unpackFolder,
                 std::function<void(const std::string&)> openTab = {}, Logger logger = Logger());

    std::unique_ptr<engine::Controller> makeController(const engine::ControllerConfiguration& configuration) override;
    // Where the controllers' extensions post notifications, asked for at their first use.
    void setNotificationCenter(std::function<NotificationCenter*()> center) { notifications_ = std::move(center); }
    // Deletes the unpacked copies of zips whose extension is no longer installed.
    void forgetExtensionsExcept(const std::set<UUID>& installed) override;

private:
    std::filesystem::path dataFolder_;
    std::filesystem::path unpackFolder_;
    std::function<void(const std::string&)> openTab_;
    std::function<NotificationCenter*()> notifications_;
    Logger logger_;
};

}  // namespace korvalin
