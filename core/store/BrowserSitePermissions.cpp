/*
 * Keeps page zoom and permission decisions per Profile and site, reached through a tab.
 * profileAndSite turns the tab's ID into that pair, and the other tab methods build on it, so tabs
 * of one Profile on the same host share their settings. Setters change the map in memory, mark the
 * field, then save to the Profile's database; a failed save is reported but the new value stays in
 * memory.
 */
#include <algorithm>
#include <array>

#include "store/Browser.h"
#include "store/BrowserPublication.h"

namespace korvalin {

namespace {


// The page zoom steps, smallest first.
constexpr std::array<double, 11> zoomLevels{0.5, 0.75, 0.85, 1.0, 1.15, 1.25, 1.5, 1.75, 2.0, 2.5, 3.0};

}  // namespace

// Empty when the tab or its Profile is not found, or when its address has no host. Callers then
// fall back to a zoom of 1.0, a blocked permission or no change.
std::optional<Browser::ProfileAndSite> Browser::profileAndSite(const UUID& ofTab) const {
    std::optional<Profile> profile = profileOfTab(ofTab);
    if (!profile) return std::nullopt;
    std::optional<Tab> tab = tabInState(ofTab);
    if (!tab) return std::nullopt;
    std::optional<std::string_view> host = tab->url.host();
    if (!host || host->empty()) return std::nullopt;
    // Copied into a string, because a string_view does not own its characters and the tab is
    // local.
    return ProfileAndSite{profile->id, std::string(*host)};
}

std::optional<std::string> Browser::site(const UUID& ofTab) const {
    std::optional<ProfileAndSite> found = profileAndSite(ofTab);
    return found ? std::optional(found->site) : std::nullopt;
}

// Page zoom.

double Browser::pageZoom(const UUID& ofTab) const {
    std::optional<ProfileAndSite> found = profileAndSite(ofTab);
    if (!found) return 1.0;
    auto zooms = pageZooms_.find(found->profileID);
    if (zooms == pageZooms_.end()) return 1.0;
    auto zoom = zooms->second.find(found->site);
    return zoom == zooms->second.end() ? 1.0 : zoom->second;
}

void Browser::zoomIn(const UUID& id) {
    double zoom = pageZoom(id);
    // The next step strictly above the current zoom, which need not be a step itself: 1.0 gives
    // 1.15, and 1.1 gives 1.15 too. At 3.0 nothing is larger and the zoom stays.
    auto larger = std::find_if(zoomLevels.begin(), zoomLevels.end(), [&](double step) { return step > zoom; });
    setPageZoom(larger == zoomLevels.end() ? zoom : *larger, id);
}

void Browser::zoomOut(const UUID& id) {
    double zoom = pageZoom(id);
    // Searched from the largest step down, so the first smaller one is the nearest: 1.0 gives
    // 0.85. At 0.5 the zoom stays.
    auto smaller = std::find_if(zoomLevels.rbegin(), zoomLevels.rend(), [&](double step) { return step < zoom; });
    setPageZoom(smaller == zoomLevels.rend() ? zoom : *smaller, id);
}

void Browser::resetZoom(const UUID& id) {
    setPageZoom(1.0, id);
}

void Browser::setPageZoom(double zoom, const UUID& ofSiteOf) {
    std::optional<ProfileAndSite> found = profileAndSite(ofSiteOf);
    if (!found) return;
    Publication publication(*this);
    // 1.0 is the zoom of every site without an entry, so it is never stored.
    std::optional<double> stored = zoom == 1.0 ? std::nullopt : std::optional(zoom);
    // Creates the Profile's map if it has none yet.
    SiteZooms& zooms = pageZooms_[found->profileID];
    if (stored) {
        zooms[found->site] = *stored;
    } else {
        zooms.erase(found->site);
    }
    markChanged(BrowserField::pageZooms);
    // The zoom already applies in memory, so a failed save costs only its survival to the next
    // start.
    try {
        profileDatabase(found->profileID).savePageZoom(stored, found->site);
        didSave();
    } catch (const std::exception& error) {
        didFailToSave("Saving the Page Zoom of a site failed: ", error);
    }
}

// Site permissions.

std::map<SitePermission, PermissionDecision> Browser::sitePermissions(const UUID& ofTab) const {
    std::optional<ProfileAndSite> found = profileAndSite(ofTab);
    if (!found) return {};
    auto profile = sitePermissions_.find(found->profileID);
    if (profile == sitePermissions_.end()) return {};
    auto site = profile->second.find(found->site);
    return site == profile->second.end() ? std::map<SitePermission, PermissionDecision>{} : site->second;
}

std::optional<PermissionDecision> Browser::permissionDecision(const std::set<SitePermission>& permissions,
                                                              const UUID& ofTab) const {
    // A tab without a site has nowhere to store a decision, so it is blocked rather than left
    // undecided.
    if (!profileAndSite(ofTab)) return PermissionDecision::block;
    // A Private Window never lets a page post notifications.
    if (isPrivate_ && permissions.count(SitePermission::notifications)) return PermissionDecision::block;
    std::map<SitePermission, PermissionDecision> decisions = sitePermissions(ofTab);
    bool undecided = false;
    // The same precedence as in permissionDecisionForSite: one block decides at once, and one
    // missing decision prevents an allow.
    for (SitePermission permission : permissions) {
        auto decision = decisions.find(permission);
        if (decision == decisions.end()) {
            undecided = true;
        } else if (decision->second == PermissionDecision::block) {
            return PermissionDecision::block;
        }
    }
    return undecided ? std::nullopt : std::optional(PermissionDecision::allow);
}

// An empty decision removes the stored ones, which makes the permissions undecided again.
void Browser::setSitePermissions(std::optional<PermissionDecision> decision,
                                 const std::set<SitePermission>& permissions, const UUID& ofTab) {
    std::optional<ProfileAndSite> found = profileAndSite(ofTab);
    if (!found) return;
    Publication publication(*this);
    std::map<SitePermission, PermissionDecision>& site = sitePermissions_[found->profileID][found->site];
    for (SitePermission permission : permissions) {
        if (decision) {
            site[permission] = *decision;
        } else {
            site.erase(permission);
        }
        // Inside the loop, so an empty set of permissions marks no change.
        markChanged(BrowserField::sitePermissions);
    }
    try {
        profileDatabase(found->profileID).saveSitePermissions(decision, permissions, found->site);
        didSave();
    } catch (const std::exception& error) {
        didFailToSave("Saving the Site Permissions of a site failed: ", error);
    }
}

void Browser::resetSitePermissions(const UUID& ofTab) {
    // Names every permission explicitly, since setSitePermissions touches only those it is given.
    setSitePermissions(std::nullopt, std::set<SitePermission>(allSitePermissions.begin(), allSitePermissions.end()),
                       ofTab);
}

// The ID is that of a Profile, not of a tab. Sites with no decision on this permission are left
// out, and the result is ordered by site.
std::map<std::string, PermissionDecision> Browser::sitePermissionDecisions(SitePermission permission,
                                                                           const UUID& in) const {
    std::map<std::string, PermissionDecision> result;
    auto profile = sitePermissions_.find(in);
    if (profile == sitePermissions_.end()) return result;
    for (const auto& [site, decisions] : profile->second) {
        auto decision = decisions.find(permission);
        if (decision != decisions.end()) result.emplace(site, decision->second);
    }
    return result;
}

}  // namespace korvalin
