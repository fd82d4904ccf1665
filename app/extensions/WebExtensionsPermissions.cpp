// The permission questions extensions raise while they run: what can be
// settled at once is answered at once, the rest waits in a queue for the user.
#include <map>

#include "extensions/WebExtensions.h"
#include "store/Browser.h"

namespace korvalin {

namespace {

using Permissions = std::set<Extension::Permission>;
using Reply = std::function<void(std::set<std::string>)>;

// The permissions a request's items map to, and the engine's answer from the
// granted permissions: several items may share one permission.
struct ItemRequest {
    // A set, so items that share a permission leave one entry here, and the user is asked about it
    // once.
    Permissions permissions;
    std::function<void(Permissions)> answer;
};

// Each item is mapped once and remembered by its own text, because the engine expects its answer
// in the strings it sent. If two items map to the same permission, `permissions` holds one entry
// and `byItem` two, so a single grant returns both strings.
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
    // The returned function owns the map and the reply, so it can run long after the caller's set
    // of items is gone.
    return {std::move(permissions), [byItem = std::move(byItem), reply = std::move(reply)](const Permissions& granted) {
                std::set<std::string> answer;
                for (const auto& [item, permission] : byItem)
                    if (granted.count(permission)) answer.insert(item);
                if (reply) reply(std::move(answer));
            }};
}

}  // namespace

void WebExtensions::promptForPermissions(engine::Controller&, const std::set<std::string>& permissions,
                                         const std::shared_ptr<engine::Tab>&, engine::Context& context,
                                         Reply reply) {
    ItemRequest request = itemRequest(
        permissions, [](const std::string& name) { return std::optional(Extension::Permission::named(name)); },
        std::move(reply));
    ask(request.permissions, context, std::move(request.answer));
}

void WebExtensions::promptForPermissionMatchPatterns(engine::Controller&, const std::set<std::string>& patterns,
                                                     const std::shared_ptr<engine::Tab>&, engine::Context& context,
                                                     Reply reply) {
    ItemRequest request = itemRequest(
        patterns, [](const std::string& pattern) { return std::optional(Extension::Permission::sites(pattern)); },
        std::move(reply));
    ask(request.permissions, context, std::move(request.answer));
}

void WebExtensions::promptForPermissionToAccess(engine::Controller&, const std::set<std::string>& urls,
                                                const std::shared_ptr<engine::Tab>&, engine::Context& context,
                                                Reply reply) {
    ItemRequest request = itemRequest(
        urls,
        [](const std::string& text) -> std::optional<Extension::Permission> {
            // Text that does not parse as a URL maps to nothing: it is left out of the question
            // and of the answer, while the other URLs go on.
            std::optional<URL> url = URL::parse(text);
            if (!url) return std::nullopt;
            return sitePermission(*url);
        },
        std::move(reply));
    ask(request.permissions, context, std::move(request.answer));
}

// The reply may run before this returns: with an empty set when the context belongs to no known
// extension, or with the allowed permissions when nothing is left to ask. Otherwise it waits in
// `permissionReplies_` until `finish` is called for the request.
void WebExtensions::ask(const Permissions& permissions, const engine::Context& by,
                        std::function<void(Permissions)> reply) {
    std::optional<UUID> extensionID = id(by);
    if (!extensionID) {
        reply({});
        return;
    }
    // `toAsk` only decides whether the user is asked and about what. The answer below goes through
    // the full `permissions`, so those already allowed are reported as well.
    Permissions toAsk = browser_.permissionsToAsk(permissions, *extensionID);
    // Always what the registry allows when the answer goes, never what was asked.
    auto answer = [this, extensionID = *extensionID, permissions, reply = std::move(reply)] {
        // The extension is looked up again because it may have been uninstalled while the request
        // waited. The reply still goes out then, with an empty set.
        std::optional<Extension> extension = browser_.extension(extensionID);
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
    ExtensionPermissionRequest request{UUID::random(), *extensionID, std::move(toAsk)};
    // The reply is stored before the request is queued and announced, so a listener that finishes
    // the request at once finds it. The id must also be read before the request is moved into the
    // queue.
    permissionReplies_[request.id] = std::move(answer);
    permissionRequests_.push_back(std::move(request));
    permissionRequestsChanged_.emit();
}

// No verdict is passed in: the stored answer reads the registry, so a decision has to be recorded
// there before this is called. A second call for the same id finds neither request nor reply and
// does nothing.
void WebExtensions::finish(const ExtensionPermissionRequest& given) {
    // A copy: the caller's request may live in the queue that shrinks below.
    const UUID id = given.id;
    if (std::erase_if(permissionRequests_, [&](const ExtensionPermissionRequest& r) { return r.id == id; }))
        permissionRequestsChanged_.emit();
    auto reply = permissionReplies_.find(id);
    if (reply == permissionReplies_.end()) return;
    // The reply is taken out and its entry erased before it runs, since it may raise or finish
    // other requests and so change the map.
    std::function<void()> answer = std::move(reply->second);
    permissionReplies_.erase(reply);
    answer();
}

// Matching requests are copied first because `finish` erases from the queue being walked. With
// requests of A, B and A waiting, finishing those of A makes two calls and leaves B in place.
void WebExtensions::finishPermissionRequests(const UUID& of) {
    std::vector<ExtensionPermissionRequest> pending;
    for (const ExtensionPermissionRequest& request : permissionRequests_)
        if (request.extensionID == of) pending.push_back(request);
    for (const ExtensionPermissionRequest& request : pending) finish(request);
}

}  // namespace korvalin
