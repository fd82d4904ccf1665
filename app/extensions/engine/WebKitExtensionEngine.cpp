/*
 * Builds the engine controller that runs web extensions, pairing a WebKitEngine with the storage
 * its extensions write to. The constructor only keeps the folders, the tab opener and the logger;
 * nothing on disk is touched until makeController runs. That method opens the database, falls back
 * to memory when this fails, and hands the result to the engine.
 */
#include "extensions/engine/WebKitExtensionEngine.h"

#include "extensions/engine/WebKitEngine.h"
#include "storage/ExtensionStorageDatabase.h"

namespace korvalin {

WebKitExtensionEngine::WebKitExtensionEngine(std::filesystem::path dataFolder, std::filesystem::path unpackFolder,
                                             std::function<void(const std::string&)> openTab, Logger logger)
    : dataFolder_(std::move(dataFolder)),
      unpackFolder_(std::move(unpackFolder)),
      openTab_(std::move(openTab)),
      logger_(std::move(logger)) {}

std::unique_ptr<engine::Controller> WebKitExtensionEngine::makeController(
    const engine::ControllerConfiguration& configuration) {
    // Left empty first so that either branch can fill it; the dereference below relies on the
    // fallback having done so after an exception.
    std::optional<ExtensionStorageDatabase> storage;
    try {
        storage = ExtensionStorageDatabase::open(configuration.identifier, dataFolder_);
    } catch (const std::exception& error) {
        // The extensions still run; what they store lasts until the browser quits.
        logger_.error("WebExtensions", "Opening the extension storage failed: " + std::string(error.what()));
        storage = ExtensionStorageDatabase::inMemory();
    }
    return std::make_unique<WebKitEngine>(configuration.defaultDataStore, std::move(*storage), unpackFolder_,
                                          openTab_);
}

}  // namespace korvalin
