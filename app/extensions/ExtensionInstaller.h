#pragma once

#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/UUID.h"
#include "extensions/WebExtensions.h"
#include "extensions/engine/Engine.h"
#include "model/Profile.h"

namespace korvalin {

// Installs and updates a manager's extensions from a folder or zip file, one
// after the other: reads it, asks the user when needed, records it, copies
// its files in and loads it.
class ExtensionInstaller {
public:
    explicit ExtensionInstaller(ExtensionHub& manager) : manager_(manager) {}
    ExtensionInstaller(const ExtensionInstaller&) = delete;
    ExtensionInstaller& operator=(const ExtensionInstaller&) = delete;

    // Queues the installation into the Profile; each is matched against the
    // registry when its turn comes. A store extension carries its store ID.
    void install(const std::filesystem::path& from, const UUID& into,
                 const std::optional<std::string>& chromeWebStoreID, WebExtensions::Confirm confirm,
                 WebExtensions::Finished done);

private:
    void runNext();
    void installNow(const std::filesystem::path& from, const UUID& into,
                    const std::optional<std::string>& chromeWebStoreID, const WebExtensions::Confirm& confirm,
                    WebExtensions::Finished done);
    std::shared_ptr<engine::Extension> readSource(const std::filesystem::path& from, bool isZip, const Profile& profile);

    ExtensionHub& manager_;
    // Installations waiting for their turn, the first one running.
    std::deque<std::function<void()>> installations_;
};

}  // namespace korvalin
