/*
 * Answers permission questions from the store where it can and queues the rest. Each queued
 * request leaves through finish(), which takes it off the list, signals the change and only then
 * calls the asker. Askers may call back into this class, so the loops that finish requests walk a
 * copy and finish() ignores a request that is already gone.
 */
#include "web/SitePermissionRequests.h"

#include <algorithm>

#include "store/Browser.h"

namespace korvalin {

std::optional<PermissionDecision> SitePermissionRequests::storedDecision(const std::set<SitePermission>& permissions,
                                                                         const UUID& tabID,
                                                                         const std::string& site) const {
    std::optional<Profile> profile = browser_.profileOfTab(tabID);
    // A tab the store no longer holds has no page to grant anything to.
    if (!profile) return PermissionDecision::block;
    return browser_.permissionDecisionForSite(permissions, site, profile->id);
}

void SitePermissionRequests::decide(const std::set<SitePermission>& permissions, const UUID& tabID,
                                    const std::string& site, Respond respond) {
    if (std::optional<PermissionDecision> stored = storedDecision(permissions, tabID, site)) {
        respond(stored);
        return;
    }
    // The site is kept with the request, so a later answer is stored for it wherever the tab has
    // gone since.
    pending_.push_back(Request{UUID::random(), tabID, site, permissions, std::move(respond)});
    changed.emit();
}

const SitePermissionRequests::Request* SitePermissionRequests::current(const std::optional<UUID>& tabID) const {
    if (!tabID) return nullptr;
    // New requests are appended, so the first match is the oldest.
    for (const Request& request : pending_)
        if (request.tabID == *tabID) return &request;
    return nullptr;
}

void SitePermissionRequests::answer(const UUID& requestID, PermissionDecision decision) {
    auto found = std::find_if(pending_.begin(), pending_.end(), [&](const Request& r) { return r.id == requestID; });
    if (found == pending_.end()) return;
    // If the tab is gone nothing is stored, and the walk below finishes its request with block, as
    // storedDecision() returns that for an unknown tab.
    if (std::optional<Profile> profile = browser_.profileOfTab(found->tabID))
        browser_.setSitePermissionsForSite(decision, found->permissions, found->site, profile->id);
    // Finishing a request runs its asker, which may queue or finish others: walk a copy.
    const std::vector<Request> snapshot = pending_;
    // One answer can settle several requests: with two pending for the same site, profile and
    // camera, allowing one stores the decision and the walk finishes both.
    for (const Request& request : snapshot) {
        if (std::optional<PermissionDecision> now = storedDecision(request.permissions, request.tabID, request.site))
            finish(request, now);
    }
}

void SitePermissionRequests::dismiss(const UUID& requestID) {
    auto found = std::find_if(pending_.begin(), pending_.end(), [&](const Request& r) { return r.id == requestID; });
    // Passes a copy, because finish() erases the element and still needs its `respond` afterwards.
    if (found != pending_.end()) finish(Request(*found), std::nullopt);
}

void SitePermissionRequests::cancelRequests(const UUID& tabID) {
    const std::vector<Request> snapshot = pending_;
    for (const Request& request : snapshot)
        if (request.tabID == tabID) finish(request, std::nullopt);
}

void SitePermissionRequests::finish(const Request& request, std::optional<PermissionDecision> decision) {
    auto before = pending_.size();
    std::erase_if(pending_, [&](const Request& r) { return r.id == request.id; });
    // A request finished already (by an asker run earlier in the same walk) is not answered twice.
    if (pending_.size() == before) return;
    changed.emit();
    request.respond(decision);
}

}  // namespace korvalin
