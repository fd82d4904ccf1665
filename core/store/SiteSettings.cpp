/*
 * Answers and changes the page zoom and permission decisions of sites, held in memory per Profile
 * and then per site. Reads come from memory alone and fall back to a zoom of 1.0 or to no
 * decisions. Each setter opens a Publication, changes the maps, marks the field and then writes to
 * the Profile's database, so the outcome of the save is reported before the operation closes.
 * Since memory changes first, a failed write leaves the new value in use.
 */
#include "store/SiteSettings.h"

#include <algorithm>
#include <array>

#include "storage/ProfileDatabase.h"
#include "store/Publication.h"

namespace korvalin {

namespace {

// The page zoom steps, smallest first.
constexpr std::array<double, 11> zoomLevels{0.5, 0.75, 0.85, 1.0, 1.15, 1.25, 1.5, 1.75, 2.0, 2.5, 3.0};

}  // namespace

SiteSettings::SiteSettings(StoreFunnel& store, bool isPrivate) : store_(store), isPrivate_(isPrivate) {}

void SiteSettings::setLoaded(const UUID& profileID, SiteZooms zooms, SiteDecisions decisions) {
    pageZooms_[profileID] = std::move(zooms);
    sitePermissions_[profileID] = std::move(decisions);
}

void SiteSettings::forgetProfile(const UUID& profileID) {
    // Each field is marked only when the Profile had an entry for it, so forgetting an unknown
    // Profile announces nothing.
    if (pageZooms_.erase(profileID)) store_.markChanged(BrowserField::pageZooms);
    if (sitePermissions_.erase(profileID)) store_.markChanged(BrowserField::sitePermissions);
}

// Page zoom.

double SiteSettings::pageZoom(const ProfileAndSite& of) const {
    auto zooms = pageZooms_.find(of.profileID);
    if (zooms == pageZooms_.end()) return 1.0;
    auto zoom = zooms->second.find(of.site);
    return zoom == zooms->second.end() ? 1.0 : zoom->second;
}

void SiteSettings::zoomIn(const ProfileAndSite& of) {
    double zoom = pageZoom(of);
    // Takes the first step above the current zoom, which need not be a step itself: both 1.0 and
    // 1.1 go to 1.15. At 3.0 no step is larger, so the same zoom is set and saved again.
    auto larger = std::find_if(zoomLevels.begin(), zoomLevels.end(), [&](double step) { return step > zoom; });
    setPageZoom(larger == zoomLevels.end() ? zoom : *larger, of);
}

void SiteSettings::zoomOut(const ProfileAndSite& of) {
    double zoom = pageZoom(of);
    // Searches from the largest step down, so the first smaller one is the nearest: 1.25 goes to
    // 1.15. From 1.15 it reaches 1.0, which removes the site's entry.
    auto smaller = std::find_if(zoomLevels.rbegin(), zoomLevels.rend(), [&](double step) { return step < zoom; });
    setPageZoom(smaller == zoomLevels.rend() ? zoom : *smaller, of);
}

void SiteSettings::setPageZoom(double zoom, const ProfileAndSite& of) {
    Publication publication(store_);
    // 1.0 is the zoom of every site without an entry, so it is never stored.
    std::optional<double> stored = zoom == 1.0 ? std::nullopt : std::optional(zoom);
    // Creates the Profile's map when it has none yet.
    SiteZooms& zooms = pageZooms_[of.profileID];
    if (stored) {
        zooms[of.site] = *stored;
    } else {
        zooms.erase(of.site);
    }
    store_.markChanged(BrowserField::pageZooms);
    try {
        // The empty optional passes the removal on to the database, matching the erase in memory.
        store_.profileDatabase(of.profileID).savePageZoom(stored, of.site);
        store_.didSave();
    } catch (const std::exception& error) {
        store_.didFailToSave("Saving the Page Zoom of a site failed: ", error);
    }
}

// Site permissions.

SiteSettings::Decisions SiteSettings::sitePermissions(const ProfileAndSite& of) const {
    auto profile = sitePermissions_.find(of.profileID);
    if (profile == sitePermissions_.end()) return {};
    auto site = profile->second.find(of.site);
    return site == profile->second.end() ? Decisions{} : site->second;
}

// The checks run in order of strength: an empty site or private notifications block whatever is
// stored, then a stored block wins over an undecided permission, and that wins over allow.
std::optional<PermissionDecision> SiteSettings::permissionDecision(const std::set<SitePermission>& permissions,
                                                                   const std::string& site,
                                                                   const UUID& profileID) const {
    if (site.empty()) return PermissionDecision::block;
    // A Private Window never lets a page post notifications.
    if (isPrivate_ && permissions.count(SitePermission::notifications)) return PermissionDecision::block;
    static const Decisions none;
    // Points to the shared empty map until the site is found, so an unknown Profile or site makes
    // each requested permission undecided.
    const Decisions* stored = &none;
    if (auto profile = sitePermissions_.find(profileID); profile != sitePermissions_.end()) {
        if (auto found = profile->second.find(site); found != profile->second.end()) stored = &found->second;
    }
    // Only remembered, not returned at once, because a later permission may still be blocked. With
    // one allowed and one undecided the answer is none; if a third is stored as block, the answer
    // is block.
    bool undecided = false;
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

void SiteSettings::setSitePermissions(std::optional<PermissionDecision> decision,
                                      const std::set<SitePermission>& permissions, const ProfileAndSite& of) {
    Publication publication(store_);
    // Creates the entries for the Profile and the site when missing. Removing the last decision
    // leaves an empty map for the site, which reads the same as no entry.
    Decisions& site = sitePermissions_[of.profileID][of.site];
    for (SitePermission permission : permissions) {
        if (decision) {
            site[permission] = *decision;
        } else {
            site.erase(permission);
        }
        // Marked once per permission without comparing values; an empty set marks nothing, yet the
        // write below still runs.
        store_.markChanged(BrowserField::sitePermissions);
    }
    try {
        store_.profileDatabase(of.profileID).saveSitePermissions(decision, permissions, of.site);
        store_.didSave();
    } catch (const std::exception& error) {
        store_.didFailToSave("Saving the Site Permissions of a site failed: ", error);
    }
}

void SiteSettings::setSitePermissionsForSite(std::optional<PermissionDecision> decision,
                                             const std::set<SitePermission>& permissions, const std::string& site,
                                             const UUID& profileID) {
    Publication publication(store_);
    if (site.empty() || permissions.empty()) return;
    SiteDecisions& sites = sitePermissions_[profileID];
    auto existing = sites.find(site);
    // Edits a copy, so the result can be compared with what is stored before anything in memory
    // changes.
    Decisions decisions = existing == sites.end() ? Decisions{} : existing->second;
    for (SitePermission permission : permissions) {
        if (decision)
            decisions[permission] = *decision;
        else
            decisions.erase(permission);
    }
    // A site without an entry counts as unchanged when the result is empty too, as when removing a
    // decision that was never made. The comparison must come before the erase below, which makes
    // existing invalid.
    bool unchanged = existing == sites.end() ? decisions.empty() : existing->second == decisions;
    if (!unchanged) {
        if (decisions.empty())
            sites.erase(site);
        else
            sites[site] = std::move(decisions);
        store_.markChanged(BrowserField::sitePermissions);
    }
    try {
        // Runs even when memory is unchanged, so repeating a decision whose earlier write failed
        // tries to store it again.
        store_.profileDatabase(profileID).saveSitePermissions(decision, permissions, site);
        store_.didSave();
    } catch (const std::exception& error) {
        store_.didFailToSave("Saving the Site Permissions of a site failed: ", error);
    }
}

std::map<std::string, PermissionDecision> SiteSettings::sitePermissionDecisions(SitePermission permission,
                                                                                const UUID& in) const {
    std::map<std::string, PermissionDecision> result;
    auto profile = sitePermissions_.find(in);
    if (profile == sitePermissions_.end()) return result;
    for (const auto& [site, decisions] : profile->second) {
        auto decision = decisions.find(permission);
        // Sites with no decision for this permission are left out, so a missing key means
        // undecided.
        if (decision != decisions.end()) result.emplace(site, decision->second);
    }
    return result;
}

}  // namespace korvalin
