/*
 * Reads and changes permission decisions for a site and Profile given directly, so no open tab is
 * needed. Lookups answer block, allow, or nothing while a decision is missing. Changes go to
 * sitePermissions_ first and then to the Profile's database, and the outcome of that save is
 * reported through didSave or didFailToSave.
 */
#include "store/Browser.h"
#include "store/BrowserPublication.h"

namespace korvalin {

std::optional<PermissionDecision> Browser::permissionDecisionForSite(const std::set<SitePermission>& permissions,
                                                                     const std::string& site,
                                                                     const UUID& profileID) const {
    // No site means nothing to look a decision up by, so the answer is block, not undecided.
    if (site.empty()) return PermissionDecision::block;
    if (isPrivate_ && permissions.count(SitePermission::notifications)) return PermissionDecision::block;
    static const std::map<SitePermission, PermissionDecision> none;
    const std::map<SitePermission, PermissionDecision>* stored = &none;
    if (auto profile = sitePermissions_.find(profileID); profile != sitePermissions_.end()) {
        if (auto found = profile->second.find(site); found != profile->second.end()) stored = &found->second;
    }
    bool undecided = false;
    // A block outranks a missing decision, so the loop goes on after finding one undecided.
    // Allowed, undecided, blocked gives block; allowed, undecided gives no answer. An empty set
    // ends in allow.
    for (SitePermission permission : permissions) {
        auto decision = stored->find(permission);
        if (decision == stored->end())
            undecided = true;
        else if (decision->second == PermissionDecision::block)
            return PermissionDecision::block;
    }
    if (undecided) return std::nullopt;
    return PermissionDecision::allow;
}

void Browser::setSitePermissionsForSite(std::optional<PermissionDecision> decision,
                                        const std::set<SitePermission>& permissions, const std::string& site,
                                        const UUID& profileID) {
    Publication publication(*this);
    if (site.empty() || !profile(profileID) || permissions.empty()) return;
    SiteDecisions& sites = sitePermissions_[profileID];
    auto existing = sites.find(site);
    // Changed as a copy, so that it can be compared with the stored decisions afterwards.
    std::map<SitePermission, PermissionDecision> decisions =
        existing == sites.end() ? std::map<SitePermission, PermissionDecision>{} : existing->second;
    for (SitePermission permission : permissions) {
        if (decision)
            decisions[permission] = *decision;
        else
            decisions.erase(permission);
    }
    // A site without an entry equals one without decisions, so removing decisions that were never
    // made announces nothing.
    bool unchanged = existing == sites.end() ? decisions.empty() : existing->second == decisions;
    if (!unchanged) {
        if (decisions.empty())
            sites.erase(site);
        else
            sites[site] = std::move(decisions);
        markChanged(BrowserField::sitePermissions);
    }
    // Written even when memory did not change, so repeating a choice whose save failed tries the
    // save again.
    try {
        profileDatabase(profileID).saveSitePermissions(decision, permissions, site);
        didSave();
    } catch (const std::exception& error) {
        didFailToSave("Saving the Site Permissions of a site failed: ", error);
    }
}

}  // namespace korvalin
