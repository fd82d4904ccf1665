#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

#include "model/PermissionDecision.h"

namespace korvalin {

// A page bridge's message as the relay forwards it, {"host", "message"}: the
// message when it came from the tab's page (its host is `pageSite`) and names
// its "type" as text; none for any other document or a malformed message.
const nlohmann::json* pageBridgeMessage(const nlohmann::json& body, const std::optional<std::string>& pageSite);

// What a page is told of a decision: "granted", "denied", or `undecided`.
std::string permissionAnswer(std::optional<PermissionDecision> decision, const char* undecided);

}  // namespace korvalin
