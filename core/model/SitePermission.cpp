/*
 * Maps site permissions to their stored names, and back by comparing the text with the name of
 * each listed permission, so the names are spelled only once.
 */
#include "model/SitePermission.h"

namespace korvalin {

std::string_view rawValue(SitePermission permission) {
    switch (permission) {
    case SitePermission::camera: return "camera";
    case SitePermission::microphone: return "microphone";
    case SitePermission::location: return "location";
    case SitePermission::notifications: return "notifications";
    }
    return {};
}

std::optional<SitePermission> sitePermissionFromRaw(std::string_view raw) {
    // A new permission must also join allSitePermissions, or its stored text reads back as
    // nullopt.
    for (SitePermission permission : allSitePermissions) {
        if (rawValue(permission) == raw) return permission;
    }
    return std::nullopt;
}

}  // namespace korvalin
