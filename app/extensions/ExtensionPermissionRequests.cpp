/*
 * Turns the engine's questions into sets of registry permissions, and the registry's decision back
 * into the items the engine named. The three entry points differ in how they map an item; all go
 * through ask, which answers at once or stores a request in pending_ and its answer in replies_
 * under the same ID. Finishing a request takes both out and runs the answer. That reads the
 * registry at that moment, so the user's decision must be recorded before finish is called.
 */
#include "extensions/ExtensionPermissionRequests.h"

#include <map>

#include "store/Browser.h"

namespace korvalin {

namespace {

using Permissions = std::set<Extension::Permission>;
using Reply = ExtensionPermissionRequests::Reply;

// The permissions a request's items map to, and the engine's answer from the
// granted permissions: several items may share one permission.
struct ItemRequest {
    Permissions permissions;
    std::function<void(Permissions)> answer;
};

// Keeps the mapping from item to permission inside the answer, so a grant can be translated back.
// If items a and b both map to P, the request holds P once, and granting P returns both a and b.
ItemRequest itemRequest(const std::set<std::string>& items,
                        const std::function<std::optional<Extension::Permission>(const std::string&)>& map,
                        Reply reply) {
    std::map<std::string, Extension::Permission> byItem;
    Permissions permissions;
    for (const std::string& item : items) {
        // An item that names nothing is never granted.
        std::optional<Extension::Permission> permission = map(item);
        if (!permission) continue;
        byItem.emplace(item, *permission);
        permissions.insert(*permission);
    }
    return {std::move(permissions), [byItem = std::move(byItem), reply = std::move(reply)](const Permissions& granted) {
                std::set<std::string> answer;
                for (const auto& [item, permission] : byItem)
                    if (granted.count(permission)) answer.insert(item);
                if (reply) reply(std::move(answer));
            }};
}

}  // namespace

void ExtensionPermissionRequests::askForPermissions(const std::set<std::string>& names, const engine::Context& by,
                                                    Reply reply) {
    ItemRequest request = itemRequest(
        names, [](const std::string& name) { return std::optional(Extension::Permission::named(name)); },
        std::move(reply));
    ask(request.permissions, by, std::move(request.answer));
}

void ExtensionPermissionRequests::askForMatchPatterns(const std::set<std::string>& patterns,
                                                      const engine::Context& by, Reply reply) {
    ItemRequest request = itemRequest(
        patterns, [](const std::string& pattern) { return std::optional(Extension::Permission::sites(pattern)); },
        std::move(reply));
    ask(request.permissions, by, std::move(request.answer));
}

void ExtensionPermissionRequests::askForAccess(const std::set<std::string>& urls, const engine::Context& by,
                                               Reply reply) {
    ItemRequest request = itemRequest(
        urls,
        [](const std::string& text) -> std::optional<Extension::Permission> {
            std::optional<URL> url = URL::parse(text);
            // An address that does not parse is left out of the request and so is missing from the
            // answer.
            if (!url) return std::nullopt;
            return WebExtensions::sitePermission(*url);
        },
        std::move(reply));
    ask(request.permissions, by, std::move(request.answer));
}

void ExtensionPermissionRequests::ask(const Permissions& permissions, const engine::Context& by,
                                      std::function<void(Permissions)> reply) {
    std::optional<UUID> extensionID = manager_.id(by);
    if (!extensionID) {
        // A context that belongs to no installed extension is granted nothing, but still gets its
        // reply.
        reply({});
        return;
    }
    Browser& browser = manager_.browser();
    Permissions toAsk = browser.permissionsToAsk(permissions, *extensionID);
    // Always what the registry allows when the answer goes, never what was asked.
    auto answer = [&browser, extensionID = *extensionID, permissions, reply = std::move(reply)] {
        // Looked up when the answer goes: the extension may have been uninstalled while the
        // question waited, and then nothing is granted.
        std::optional<Extension> extension = browser.extension(extensionID);
        Permissions granted;
        if (extension)
            for (const Extension::Permission& permission : permissions)
                if (extension->allowed.count(permission)) granted.insert(permission);
        reply(std::move(granted));
    };
    if (toAsk.empty()) {
        answer();
        return;
    }
    // Only the open part goes to the user, while the answer covers everything asked. With P
    // settled and Q open, the request holds Q, and the answer has both if the registry allows
    // both.
    ExtensionPermissionRequest request{UUID::random(), *extensionID, std::move(toAsk)};
    // Stored before the signal goes out, so a listener that finishes the request at once finds its
    // answer.
    replies_[request.id] = std::move(answer);
    pending_.push_back(std::move(request));
    manager_.permissionRequestsChanged().emit();
}

void ExtensionPermissionRequests::finish(const ExtensionPermissionRequest& given) {
    // A copy: the caller's request may live in the queue that shrinks below.
    const UUID id = given.id;
    if (std::erase_if(pending_, [&](const ExtensionPermissionRequest& r) { return r.id == id; }))
        manager_.permissionRequestsChanged().emit();
    auto reply = replies_.find(id);
    if (reply == replies_.end()) return;
    // Taken out before it runs, so the answer goes only once even if it leads back into finish.
    std::function<void()> answer = std::move(reply->second);
    replies_.erase(reply);
    answer();
}

void ExtensionPermissionRequests::finishAll(const UUID& of) {
    // Works on copies, since finish erases from pending_ and would invalidate a loop over it.
    std::vector<ExtensionPermissionRequest> pending;
    for (const ExtensionPermissionRequest& request : pending_)
        if (request.extensionID == of) pending.push_back(request);
    for (const ExtensionPermissionRequest& request : pending) finish(request);
}

}  // namespace korvalin
