#pragma once

#include <vector>

#include "app/extensions/FakeEngine.h"
#include "extensions/MatchPattern.h"

namespace korvalin::apptest {

// The valid site patterns a fake context holds as granted.
inline std::vector<MatchPattern> grantedPatterns(const FakeContext& context) {
    std::vector<MatchPattern> granted;
    for (const auto& [permission, state] : context.statuses) {
        auto text = permission.sitesMatching();
        if (!text || state != engine::PermissionState::grantedExplicitly) continue;
        if (auto pattern = MatchPattern::parse(*text)) granted.push_back(*pattern);
    }
    return granted;
}

}  // namespace korvalin::apptest
