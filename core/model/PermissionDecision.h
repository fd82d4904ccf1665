#pragma once

#include <optional>
#include <string_view>

namespace korvalin {

// The remembered answer for one site and one permission.
enum class PermissionDecision { allow, block };

// The stored text: "allow" or "block".
std::string_view rawValue(PermissionDecision decision);
// Absent for any other text.
std::optional<PermissionDecision> permissionDecisionFromRaw(std::string_view raw);

}  // namespace korvalin
