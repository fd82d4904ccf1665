#include "extensions/engine/WebKitEngine.h"

#include <glib.h>

#include "base/Error.h"
#include "base/Log.h"

namespace korvalin {

WebKitEngine::WebKitEngine(WebKitNetworkSession* session, ExtensionStorageDatabase storage,
                           std::filesystem::path unpackFolder, std::function<void(const std::string&)> openTab)
    : services_{session, bridge_, std::move(storage), std::move(openTab)},
      unpackFolder_(std::move(unpackFolder)),
      contentScripts_(bridge_) {
    g_object_ref(session);
}

WebKitEngine::~WebKitEngine() {
    for (auto& [id, context] : contexts_) context->stop();
    contexts_.clear();
    g_object_unref(services_.session);
}

std::filesystem::path WebKitEngine::defaultUnpackFolder() {
    return std::filesystem::path(g_get_user_cache_dir()) / std::string(bundleIdentifier) / "Extensions";
}

std::shared_ptr<engine::Extension> WebKitEngine::readExtension(const std::filesystem::path& files, const UUID& id) {
    return WebKitExtension::read(files, unpackFolder_ / id.string());
}

std::shared_ptr<engine::Context> WebKitEngine::makeContext(std::shared_ptr<engine::Extension> extension,
                                                           const UUID& id, const std::string& uniqueID) {
    auto own = std::dynamic_pointer_cast<WebKitExtension>(extension);
    if (!own) throw Error("The extension was not read by this engine.");
    return std::make_shared<WebKitContext>(std::move(own), id, uniqueID, services_);
}

void WebKitEngine::load(std::shared_ptr<engine::Context> context) {
    auto own = std::dynamic_pointer_cast<WebKitContext>(context);
    if (!own) throw Error("The extension was not read by this engine.");
    if (contexts_.count(own->uniqueID())) throw Error("An extension with this identifier is already loaded.");
    for (const auto& [id, other] : contexts_)
        if (other->host() == own->host()) throw Error("An extension with this identifier is already loaded.");
    contexts_[own->uniqueID()] = own;
    own->start();
    contentScripts_.update(loaded());
    // Backgrounds run from the start, as they would to hear onInstalled and onStartup.
    own->loadBackgroundContent({});
}

void WebKitEngine::unload(const std::shared_ptr<engine::Context>& context) {
    auto found = context ? contexts_.find(context->uniqueID()) : contexts_.end();
    if (found == contexts_.end() || found->second != context) throw Error("The extension is not loaded.");
    auto own = found->second;
    contexts_.erase(found);
    own->stop();
    contentScripts_.update(loaded());
}

std::vector<std::shared_ptr<engine::Context>> WebKitEngine::contexts() const {
    std::vector<std::shared_ptr<engine::Context>> result;
    for (const auto& [id, context] : contexts_) result.push_back(context);
    return result;
}

std::vector<std::shared_ptr<WebKitContext>> WebKitEngine::loaded() const {
    std::vector<std::shared_ptr<WebKitContext>> result;
    for (const auto& [id, context] : contexts_) result.push_back(context);
    return result;
}

void WebKitEngine::attach(WebKitUserContentManager* manager) { contentScripts_.attach(manager); }

void WebKitEngine::permissionsChanged() { contentScripts_.update(loaded()); }

}  // namespace korvalin
