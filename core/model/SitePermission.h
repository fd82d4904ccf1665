#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace korvalin {

// What a site may use. The declared order is the order in which every
// permission is listed (prompt wording, resetting a site's decisions).
enum class SitePermission { camera, microphone, location, notifications };

inline constexpr std::array<SitePermission, 4> allSitePermissions{
    SitePermission::camera, SitePermission::microphone, SitePermission::location,
    SitePermission::notifications};

// The stored text: the case's own name.
std::string_view rawValue(SitePermission permission);
// Absent for any text that is not exactly one of the stored names.
std::optional<SitePermission> sitePermissionFromRaw(std::string_view raw);

}  // namespace korvalin
