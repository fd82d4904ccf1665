#pragma once

#include <string>
#include <utility>
#include <vector>

#include "extensions/NetRequestRules.h"

namespace korvalin {

// The rules of an extension that are not applied, as the log tells them: one
// line per reason with how many rules it holds back and the first of them,
// most frequent first. The same rules give the same text in whatever order
// they come, so that a repeat of an unchanged list can be recognised.
struct RuleRefusals {
    using Refused = std::vector<std::pair<std::string, NetRequestRules::Refusal>>;  // source name, rule

    static std::string summary(const Refused& refused);
};

}  // namespace korvalin
