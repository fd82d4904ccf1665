#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>

#include "base/UUID.h"
#include "model/PermissionDecision.h"
#include "model/SitePermission.h"
#include "store/StoreFunnel.h"

namespace korvalin {

// A site (the host of an address as written) in one Profile.
struct ProfileAndSite {
    UUID profileID;
    std::string site;
};

// The store's site settings: each Profile's page zoom and permission
// decisions per site. Changes reach memory at once and are then written to
// the Profile's database; a failed write is reported and the memory kept.
class SiteSettings {
public:
    using SiteZooms = std::map<std::string, double>;
    using Decisions = std::map<SitePermission, PermissionDecision>;
    using SiteDecisions = std::map<std::string, Decisions>;

    SiteSettings(StoreFunnel& store, bool isPrivate);

    const std::map<UUID, SiteZooms>& pageZooms() const { return pageZooms_; }
    const std::map<UUID, SiteDecisions>& sitePermissions() const { return sitePermissions_; }
    // What a Profile's database held at start; not announced.
    void setLoaded(const UUID& profileID, SiteZooms zooms, SiteDecisions decisions);
    // Drops the settings of a deleted Profile (its database went with it).
    void forgetProfile(const UUID& profileID);

    double pageZoom(const ProfileAndSite& of) const;
    void zoomIn(const ProfileAndSite& of);
    void zoomOut(const ProfileAndSite& of);
    // 1.0 removes the stored zoom.
    void setPageZoom(double zoom, const ProfileAndSite& of);

    Decisions sitePermissions(const ProfileAndSite& of) const;
    // Block when the site is empty, or in a Private Window when notifications
    // are asked; else block when any is stored as block, none when any is
    // undecided, allow when all are allowed (an empty set gives allow).
    std::optional<PermissionDecision> permissionDecision(const std::set<SitePermission>& permissions,
                                                         const std::string& site, const UUID& profileID) const;
    // No decision removes the stored ones; every permission counts as a change.
    void setSitePermissions(std::optional<PermissionDecision> decision, const std::set<SitePermission>& permissions,
                            const ProfileAndSite& of);
    // The same for a site named by web content, of a Profile the store knows:
    // nothing for an empty site or no permissions, only real changes are
    // announced and a site left without decisions is dropped.
    void setSitePermissionsForSite(std::optional<PermissionDecision> decision,
                                   const std::set<SitePermission>& permissions, const std::string& site,
                                   const UUID& profileID);
    std::map<std::string, PermissionDecision> sitePermissionDecisions(SitePermission permission,
                                                                      const UUID& in) const;

private:
    StoreFunnel& store_;
    bool isPrivate_;
    std::map<UUID, SiteZooms> pageZooms_;
    std::map<UUID, SiteDecisions> sitePermissions_;
};

}  // namespace korvalin
