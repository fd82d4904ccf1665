/*
 * Answers an extension's permission and scripting calls and keeps the rules on which pages it may
 * reach. `handle` sorts each call by name to the permission part, the registered content scripts
 * or the script runner, and leaves other names to its caller. Questions for the user go out
 * through the profile's delegate. Grants made through the permission part or the gate come back to
 * `didGrant`, which passes the news on. The parts hold callbacks bound to this object, so they
 * must not be used after it is gone.
 */
#include "extensions/engine/AccessAPIs.h"

#include "extensions/engine/ContentScripts.h"
#include "extensions/engine/ExtensionScheme.h"
#include "extensions/engine/TabsAPI.h"
#include "extensions/engine/WebKitContext.h"

namespace korvalin {

using Json = nlohmann::json;

AccessAPIs::AccessAPIs(WebKitContext& context, ProfileServices& services, std::function<void()> grantsChanged)
    : context_(context), services_(services), grantsChanged_(std::move(grantsChanged)) {
    const ExtensionManifest& manifest = *context.extension().manifest();
    // Has to come before `scripting_` is made below, which is given `*gate_`.
    makeGate(manifest);
    // Turns one of the delegate's prompt methods into a callback for the permission part. Delegate
    // and controller are checked at each call, not here, so they may be set later. Without either,
    // the answer is the empty set: nothing granted.
    auto prompt = [this](auto ask) {
        return [this, ask](const PermissionsAPI::Items& items, std::function<void(PermissionsAPI::Items)> done) {
            if (!services_.delegate || !services_.controller) return done({});
            (services_.delegate->*ask)(*services_.controller, items, nullptr, context_, std::move(done));
        };
    };
    permissions_ = std::make_unique<PermissionsAPI>(
        context, manifest,
        PermissionsAPI::Host{prompt(&engine::ControllerDelegate::promptForPermissions),
                             prompt(&engine::ControllerDelegate::promptForPermissionMatchPatterns),
                             [this] { return context_.grantedPatterns(); },
                             [this](const Json& added) { didGrant(added); }});
    scripting_ = std::make_unique<ScriptingAPI>(
        context, *gate_,
        ScriptingAPI::Host{[this](int id) { return TabsAPI(context_, services_).tab(id); },
                           [this] { return TabsAPI(context_, services_).activeTab(); },
                           [this](const std::string& path) -> std::optional<std::string> {
                               // A path that `writtenPackagePath` refuses counts as a file that is
                               // not there, and nothing is read from the package.
                               auto relative = ExtensionScheme::writtenPackagePath(path);
                               if (!relative) return std::nullopt;
                               return ExtensionScheme::readPackageFile(context_.extension().root(), *relative);
                           },
                           ContentScripts::worldName(context),
                           [this] { return ContentScripts::wholeAPIScript(context_); }});
    makeRegisteredScripts();
}

// Requested patterns that do not parse are left out and the others are kept, so one bad entry does
// not cost the extension the rest.
void AccessAPIs::makeGate(const ExtensionManifest& manifest) {
    std::vector<MatchPattern> requested;
    for (const std::string& text : manifest.requestedPatterns())
        if (auto pattern = MatchPattern::parse(text)) requested.push_back(*pattern);
    gate_ = std::make_unique<HostAccessGate>(
        context_,
        HostAccessGate::Host{
            [this](std::string_view url) { return context_.mayReach(url); }, std::move(requested),
            manifest.permissions.count("activeTab") > 0,
            [this](const std::string& url, const std::shared_ptr<engine::Tab>& tab, std::function<void(bool)> done) {
                // Without a delegate or controller the answer is no. Otherwise one URL is asked
                // about, and it counts as granted only if exactly the same text comes back. This
                // relies on the delegate answering with the strings it was given, as
                // `WebExtensions` does.
                if (!services_.delegate || !services_.controller) return done(false);
                services_.delegate->promptForPermissionToAccess(
                    *services_.controller, {url}, tab, context_,
                    [url, done = std::move(done)](std::set<std::string> granted) { done(granted.count(url) > 0); });
            },
            [this] { didGrant(Json()); }});
}

// If the stored scripts cannot be opened, an in-memory database takes their place.
// `registeredScripts_` is therefore set either way, and the other methods use it without a check.
void AccessAPIs::makeRegisteredScripts() {
    auto fileExists = [this](const std::string& path) {
        auto relative = ExtensionScheme::writtenPackagePath(path);
        return relative && ExtensionScheme::readPackageFile(context_.extension().root(), *relative).has_value();
    };
    try {
        registeredScripts_ = std::make_unique<RegisteredContentScripts>(services_.storage, context_.uniqueID(), fileExists);
    } catch (const std::exception& error) {
        g_warning("Extension storage failed: %s", error.what());
        registeredScripts_ = std::make_unique<RegisteredContentScripts>(ExtensionStorageDatabase::inMemory(),
                                                                         context_.uniqueID(), fileExists);
    }
}

std::vector<ExtensionManifest::ContentScript> AccessAPIs::contentScripts() const {
    // A copy, so that appending the registered scripts leaves the manifest's own list as it was.
    auto scripts = context_.extension().manifest()->contentScripts;
    auto registered = registeredScripts_->contentScripts();
    scripts.insert(scripts.end(), registered.begin(), registered.end());
    return scripts;
}

// Expects only the four names that `handle` lets through: the last branch takes whatever is left
// as unregistering. A call without arguments passes a null JSON value on. Whatever the registry
// throws becomes the rejection text, and the change is then not announced.
void AccessAPIs::registeredScriptsCall(const Bridge::Call& call, Bridge::Reply& reply) {
    if (!context_.extension().manifest()->permissions.count("scripting")) {
        reply.reject("The extension has no scripting permission.");
        return;
    }
    const Json& first = call.args.empty() ? Json() : call.args[0];
    try {
        if (call.api == "scripting.getRegisteredContentScripts") {
            // Reading changes nothing, so it returns before the notice at the end.
            reply.resolve(registeredScripts_->get(first));
            return;
        }
        if (call.api == "scripting.registerContentScripts") {
            registeredScripts_->add(first);
        } else if (call.api == "scripting.updateContentScripts") {
            registeredScripts_->update(first);
        } else {
            registeredScripts_->remove(first);
        }
    } catch (const std::exception& error) {
        reply.reject(error.what());
        return;
    }
    reply.resolve(nullptr);
    // Pages loaded from now on run the changed set.
    if (services_.permissionsChanged) services_.permissionsChanged();
}

// The grant is tied to the URL the tab shows at this moment. A tab that gives this context no URL
// gets no grant.
void AccessAPIs::grantActiveTab(const std::shared_ptr<engine::Tab>& tab) {
    if (!tab) return;
    if (std::optional<std::string> url = tab->url(context_)) gate_->grantTab(tab, *url);
}

bool AccessAPIs::handle(const Bridge::Call& call, Bridge::Reply& reply) {
    if (PermissionsAPI::handles(call.api)) {
        permissions_->handle(call.api, call.args, reply);
    } else if (call.api == "scripting.registerContentScripts" || call.api == "scripting.getRegisteredContentScripts" ||
               call.api == "scripting.updateContentScripts" || call.api == "scripting.unregisterContentScripts") {
        // These four names are tested before `ScriptingAPI::handles`, so they reach the registry
        // whatever that function says of other `scripting` names.
        registeredScriptsCall(call, reply);
    } else if (ScriptingAPI::handles(call.api)) {
        scripting_->handle(call.api, call.args, reply);
    } else {
        return false;
    }
    return true;
}

// A grant reaches the content scripts and the servers the extension's own pages may fetch.
void AccessAPIs::didGrant(const Json& added) {
    if (grantsChanged_) grantsChanged_();
    if (services_.permissionsChanged) services_.permissionsChanged();
    // The gate passes a null value after its own grants, so those update the scripts and views but
    // send no event. An object such as {"permissions": ["tabs"]} is wrapped in an array, because
    // the event takes a list of arguments, and goes to the extension's pages and background.
    if (added.is_object())
        services_.bridge.emit(context_.uniqueID(), {"permissions.onAdded"}, "permissions.onAdded", Json::array({added}),
                              {Bridge::Kind::page, Bridge::Kind::background});
}

}  // namespace korvalin
