/*
 * Makes one controller per configuration, each with its own storage, and clears out unpacked
 * copies of extensions that are gone. The folder passed to every controller is the one
 * forgetExtensionsExcept goes through, and both rely on its subfolders being named by extension
 * UUID.
 */
#include "extensions/engine/WebKitEngine.h"

#include <system_error>

#include "extensions/engine/WebKitController.h"
#include "storage/ExtensionStorageDatabase.h"

namespace korvalin {

WebKitEngine::WebKitEngine(std::filesystem::path dataFolder, std::filesystem::path unpackFolder,
                           std::function<void(const std::string&)> openTab, Logger logger)
    : dataFolder_(std::move(dataFolder)),
      unpackFolder_(std::move(unpackFolder)),
      openTab_(std::move(openTab)),
      logger_(std::move(logger)) {}

std::unique_ptr<engine::Controller> WebKitEngine::makeController(const engine::ControllerConfiguration& configuration) {
    // Optional because the storage is assigned in one of two places: opened from the data folder
    // or, if that throws, made in memory. It is filled when the controller takes it.
    std::optional<ExtensionStorageDatabase> storage;
    try {
        storage = ExtensionStorageDatabase::open(configuration.identifier, dataFolder_);
    } catch (const std::exception& error) {
        // The extensions still run; what they store lasts until the browser quits.
        logger_.error("WebExtensions", "Opening the extension storage failed: " + std::string(error.what()));
        storage = ExtensionStorageDatabase::inMemory();
    }
    auto controller = std::make_unique<WebKitController>(configuration.defaultDataStore, std::move(*storage),
                                                         unpackFolder_, openTab_);
    // The function is copied, so a center set on the engine later doesn't reach controllers
    // already made.
    controller->setNotificationCenter(notifications_);
    return controller;
}

void WebKitEngine::forgetExtensionsExcept(const std::set<UUID>& installed) {
    std::error_code error;
    std::filesystem::directory_iterator entries(unpackFolder_, error);
    if (error) return;  // nothing unpacked yet
    for (const auto& entry : entries) {
        // Only the copies this engine made, named by their extension's UUID.
        std::optional<UUID> id = UUID::parse(entry.path().filename().string());
        // Names that don't parse as a UUID are left alone. An empty `installed` deletes every
        // copy.
        if (!id || installed.count(*id)) continue;
        std::error_code removal;
        std::filesystem::remove_all(entry.path(), removal);
        // A failed deletion is logged and the loop goes on with the next copy.
        if (removal)
            logger_.error("WebExtensions", "Deleting the unpacked copy " + entry.path().filename().string() +
                                               " failed: " + removal.message());
    }
}

}  // namespace korvalin
