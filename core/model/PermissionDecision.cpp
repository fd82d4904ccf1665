/*
 * Converts a remembered permission answer to its stored text and back; both directions spell out
 * the same two words and must stay in step.
 */
#include "model/PermissionDecision.h"

namespace korvalin {

std::string_view rawValue(PermissionDecision decision) {
    switch (decision) {
    case PermissionDecision::allow: return "allow";
    case PermissionDecision::block: return "block";
    }
    // Reached only by a value outside the enum's cases; the empty text reads back as nullopt.
    return {};
}

std::optional<PermissionDecision> permissionDecisionFromRaw(std::string_view raw) {
    if (raw == "allow") return PermissionDecision::allow;
    if (raw == "block") return PermissionDecision::block;
    return std::nullopt;
}

}  // namespace korvalin
