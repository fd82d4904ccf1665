#pragma once

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "base/UUID.h"
#include "model/Extension.h"
#include "extensions/WebExtensions.h"
#include "extensions/engine/Engine.h"

namespace korvalin {

// The permission questions a manager's extensions raise while they run: what
// can be settled at once is answered at once, the rest waits in a queue for
// the user. An answer is always what the registry allows when it goes.
class ExtensionPermissionRequests {
public:
    // The engine's answer: the asked items that are granted.
    using Reply = std::function<void(std::set<std::string>)>;

    explicit ExtensionPermissionRequests(ExtensionHub& manager) : manager_(manager) {}
    ExtensionPermissionRequests(const ExtensionPermissionRequests&) = delete;
    ExtensionPermissionRequests& operator=(const ExtensionPermissionRequests&) = delete;

    // The engine's three questions: named permissions, match patterns and addresses.
    void askForPermissions(const std::set<std::string>& names, const engine::Context& by, Reply reply);
    void askForMatchPatterns(const std::set<std::string>& patterns, const engine::Context& by, Reply reply);
    void askForAccess(const std::set<std::string>& urls, const engine::Context& by, Reply reply);

    // The requests waiting for the user, in the order they arrived.
    const std::vector<ExtensionPermissionRequest>& pending() const { return pending_; }
    // Ends a pending request and answers the engine; a request already finished changes nothing.
    void finish(const ExtensionPermissionRequest& request);
    // Ends every pending request of the extension.
    void finishAll(const UUID& of);

private:
    // The decision the three questions share: settles what needs no question
    // and answers at once, or queues a request for the rest.
    void ask(const std::set<Extension::Permission>& permissions, const engine::Context& by,
             std::function<void(std::set<Extension::Permission>)> reply);

    ExtensionHub& manager_;
    std::vector<ExtensionPermissionRequest> pending_;
    // Each answers the engine with what the registry holds for the request.
    std::map<UUID, std::function<void()>> replies_;
};

}  // namespace korvalin
