// What an extension may reach and ask for: `permissions.*`, the pages it may
// reach, and what follows a grant.
#include "extensions/engine/WebKitContext.h"

#include "extensions/engine/ContentScripts.h"
#include "extensions/engine/ContextMenus.h"
#include "extensions/engine/ExtensionScheme.h"
#include "extensions/engine/TabsAPI.h"

namespace korvalin {

using Json = nlohmann::json;

// Builds the objects behind permissions, scripting and site access. The gate comes first because
// the scripting API is handed a reference to it. The callbacks capture `this` and read `services_`
// when they run, so a delegate or controller set later is still found, but none of them may run
// once the context is gone.
void WebKitContext::makeAccessAPIs() {
    const ExtensionManifest& manifest = *extension_->manifest();
    std::vector<MatchPattern> requested;
    // A pattern that does not parse is left out, and the others still count as requested.
    for (const std::string& text : manifest.requestedPatterns())
        if (auto pattern = MatchPattern::parse(text)) requested.push_back(*pattern);
    access_ = std::make_unique<HostAccessGate>(
        *this,
        HostAccessGate::Host{
            [this](std::string_view url) { return mayReach(url); }, std::move(requested), manifest.permissions.count("activeTab") > 0,
            [this](const std::string& url, const std::shared_ptr<engine::Tab>& tab, std::function<void(bool)> done) {
                // With nobody to ask, the answer is no. `done` still runs, so the asker is not
                // left waiting.
                if (!services_.delegate || !services_.controller) return done(false);
                // The delegate answers with the set of addresses it granted. Only one was asked
                // for, so finding it in the set means yes and an empty set means no.
                services_.delegate->promptForPermissionToAccess(
                    *services_.controller, {url}, tab, *this,
                    [url, done = std::move(done)](std::set<std::string> granted) { done(granted.count(url) > 0); });
            },
            [this] { didGrant(Json()); }});
    // Turns one of the delegate's prompt methods into a callback, so names and match patterns are
    // asked for in the same way. The inner lambda copies `ask` because it runs after this one has
    // returned. The null argument means the question belongs to no tab.
    auto prompt = [this](auto ask) {
        return [this, ask](const PermissionsAPI::Items& items, std::function<void(PermissionsAPI::Items)> done) {
            if (!services_.delegate || !services_.controller) return done({});
            (services_.delegate->*ask)(*services_.controller, items, nullptr, *this, std::move(done));
        };
    };
    permissionsAPI_ = std::make_unique<PermissionsAPI>(
        *this, manifest,
        PermissionsAPI::Host{prompt(&engine::ControllerDelegate::promptForPermissions),
                             prompt(&engine::ControllerDelegate::promptForPermissionMatchPatterns),
                             [this] { return grantedPatterns(); }, [this](const Json& added) { didGrant(added); }});
    scriptingAPI_ = std::make_unique<ScriptingAPI>(
        *this, *access_,
        ScriptingAPI::Host{[this](int id) { return TabsAPI(*this, services_).tab(id); },
                           [this] { return TabsAPI(*this, services_).activeTab(); },
                           [this](const std::string& path) -> std::optional<std::string> {
                               // A path that `writtenPackagePath` turns down gives no content,
                               // just like a file that cannot be read.
                               auto relative = ExtensionScheme::writtenPackagePath(path);
                               if (!relative) return std::nullopt;
                               return ExtensionScheme::readPackageFile(extension_->root(), *relative);
                           },
                           ContentScripts::worldName(*this), [this] { return ContentScripts::wholeAPIScript(*this); }});
    // Goes through the same two steps as the scripting reader above, so both accept the same
    // paths. It is copied into the registry, not moved, because the fallback below needs it again.
    auto fileExists = [this](const std::string& path) {
        auto relative = ExtensionScheme::writtenPackagePath(path);
        return relative && ExtensionScheme::readPackageFile(extension_->root(), *relative).has_value();
    };
    try {
        registeredScripts_ = std::make_unique<RegisteredContentScripts>(services_.storage, uniqueID_, fileExists);
    } catch (const std::exception& error) {
        // The registry must exist either way, since `contentScripts()` uses it without a null
        // check. On failure it works on a database in memory instead.
        g_warning("Extension storage failed: %s", error.what());
        registeredScripts_ = std::make_unique<RegisteredContentScripts>(ExtensionStorageDatabase::inMemory(), uniqueID_,
                                                                         fileExists);
    }
}

std::vector<ExtensionManifest::ContentScript> WebKitContext::contentScripts() const {
    // A copy, so that appending the registered scripts leaves the manifest's own list as it was.
    auto scripts = extension_->manifest()->contentScripts;
    auto registered = registeredScripts_->contentScripts();
    scripts.insert(scripts.end(), registered.begin(), registered.end());
    return scripts;
}

void WebKitContext::registeredScriptsCall(const Bridge::Call& call, Bridge::Reply& reply) {
    if (!extension_->manifest()->permissions.count("scripting")) {
        reply.reject("The extension has no scripting permission.");
        return;
    }
    // A call without arguments is treated as one with null. The reference keeps the temporary
    // value alive until the method ends.
    const Json& first = call.args.empty() ? Json() : call.args[0];
    try {
        // Reading changes nothing, so this branch answers and returns before the rebuild at the
        // end.
        if (call.api == "scripting.getRegisteredContentScripts") {
            reply.resolve(registeredScripts_->get(first));
            return;
        }
        if (call.api == "scripting.registerContentScripts") {
            registeredScripts_->add(first);
        } else if (call.api == "scripting.updateContentScripts") {
            registeredScripts_->update(first);
        } else {
            // `handleAccessCall` passes on four names, so only
            // `scripting.unregisterContentScripts` is left here. A fifth name added there would
            // also end up removing scripts unless it gets its own branch.
            registeredScripts_->remove(first);
        }
    } catch (const std::exception& error) {
        // The registry's exception text becomes the caller's error, and returning here skips the
        // rebuild.
        reply.reject(error.what());
        return;
    }
    reply.resolve(nullptr);
    // Pages loaded from now on run the changed set.
    if (services_.permissionsChanged) services_.permissionsChanged();
}

void WebKitContext::grantActiveTab(const std::shared_ptr<engine::Tab>& tab) {
    if (!tab) return;
    // A tab that gives this extension no address gets no grant.
    if (std::optional<std::string> url = tab->url(*this)) access_->grantTab(tab, *url);
}

std::vector<engine::ActionMenuItem> WebKitContext::actionMenuItems() const {
    bool permitted = false;
    // Either name is enough, but it must be granted explicitly; any other state counts as no.
    for (const char* name : {"contextMenus", "menus"})
        permitted = permitted || permissionStatus(Extension::Permission::named(name)) == engine::PermissionState::grantedExplicitly;
    if (!permitted || !services_.contextMenus) return {};
    return services_.contextMenus->actionItems(uniqueID_);
}

void WebKitContext::performActionMenuItem(const std::string& id, const std::shared_ptr<engine::Tab>& tab) {
    // A list with entries also proves that the permission is held and `contextMenus` is set, which
    // is why the pointer is used below without another check.
    if (actionMenuItems().empty()) return;
    // A chosen entry is a gesture on the tab, as a click on the action is.
    grantActiveTab(tab);
    services_.contextMenus->clickActionItem(uniqueID_, id, tab);
}

// Returns whether the call belonged here, not whether it succeeded: a rejected call also gives
// true. On false the reply is untouched, so the caller can offer it elsewhere. The four
// registration names are tested before `ScriptingAPI::handles`, so they reach the registry
// whatever that says.
bool WebKitContext::handleAccessCall(const Bridge::Call& call, Bridge::Reply& reply) {
    if (PermissionsAPI::handles(call.api)) {
        permissionsAPI_->handle(call.api, call.args, reply);
    } else if (call.api == "scripting.registerContentScripts" || call.api == "scripting.getRegisteredContentScripts" ||
               call.api == "scripting.updateContentScripts" || call.api == "scripting.unregisterContentScripts") {
        registeredScriptsCall(call, reply);
    } else if (ScriptingAPI::handles(call.api)) {
        scriptingAPI_->handle(call.api, call.args, reply);
    } else {
        return false;
    }
    return true;
}

// A grant reaches the content scripts and the servers the extension's own pages may fetch.
void WebKitContext::didGrant(const Json& added) {
    for (WebKitWebView* view : ownViews_) setCORSAllowList(view);
    if (services_.permissionsChanged) services_.permissionsChanged();
    // The gate passes null, so a grant made through it refreshes views and scripts without an
    // event. The permissions API passes what was added, and an object is sent as the event's
    // single argument.
    if (added.is_object())
        services_.bridge.emit(uniqueID_, {"permissions.onAdded"}, "permissions.onAdded", Json::array({added}),
                              {Bridge::Kind::page, Bridge::Kind::background});
}

void WebKitContext::ownViewGone(gpointer self, GObject* gone) {
    // The view is already being disposed of, so its pointer is only compared, never used as a
    // view.
    std::erase(static_cast<WebKitContext*>(self)->ownViews_, reinterpret_cast<WebKitWebView*>(gone));
}

void WebKitContext::setCORSAllowList(WebKitWebView* view) const {
    // Must outlive `pointers`, which point into its strings.
    auto list = corsAllowList();
    std::vector<const char*> pointers;
    for (const auto& entry : list) pointers.push_back(entry.c_str());
    // WebKit finds the end of the array by this null: two entries make three pointers.
    pointers.push_back(nullptr);
    webkit_web_view_set_cors_allowlist(view, list.empty() ? nullptr : pointers.data());
}

}  // namespace korvalin
