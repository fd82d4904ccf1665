#pragma once

#include <sigc++/signal.h>

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/UUID.h"
#include "model/PermissionDecision.h"
#include "model/SitePermission.h"

namespace korvalin {

class Browser;

// The pending site-permission prompts of one window. An asker gets the stored
// decision at once, or waits until the user answers, closes the prompt, or the
// tab's page goes away. Decisions are looked up and stored for the site the
// asking page named (the page that asked may still run while the tab already
// shows the address of a pending navigation to another site).
class SitePermissionRequests {
public:
    using Respond = std::function<void(std::optional<PermissionDecision>)>;

    struct Request {
        UUID id;
        UUID tabID;
        std::string site;
        std::set<SitePermission> permissions;
        Respond respond;
    };

    explicit SitePermissionRequests(Browser& browser) : browser_(browser) {}
    SitePermissionRequests(const SitePermissionRequests&) = delete;
    SitePermissionRequests& operator=(const SitePermissionRequests&) = delete;

    // Emitted after every change of `pending`.
    sigc::signal<void()> changed;

    const std::vector<Request>& pending() const { return pending_; }

    // Calls `respond` at once with a stored decision, else queues a request
    // that calls it when the request is finished.
    void decide(const std::set<SitePermission>& permissions, const UUID& tabID, const std::string& site,
                Respond respond);
    // The oldest pending request of that tab.
    const Request* current(const std::optional<UUID>& tabID) const;
    // Stores the decision for the request's site and finishes every pending
    // request that is now decided.
    void answer(const UUID& requestID, PermissionDecision decision);
    // Finishes the request with no decision; nothing is stored.
    void dismiss(const UUID& requestID);
    // Finishes every request of the tab with no decision.
    void cancelRequests(const UUID& tabID);

private:
    std::optional<PermissionDecision> storedDecision(const std::set<SitePermission>& permissions, const UUID& tabID,
                                                     const std::string& site) const;
    void finish(const Request& request, std::optional<PermissionDecision> decision);

    Browser& browser_;
    std::vector<Request> pending_;
};

}  // namespace korvalin
