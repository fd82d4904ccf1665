#pragma once

#include <map>
#include <string>

#include "model/PermissionDecision.h"

namespace korvalin {

// A bridge's page script with the stored decisions of one permission, as a
// JSON object of site to "granted" or "denied", in place of every
// "DECISIONS" placeholder.
std::string siteDecisionsScript(const std::string& source, const std::map<std::string, PermissionDecision>& decisions);

}  // namespace korvalin
