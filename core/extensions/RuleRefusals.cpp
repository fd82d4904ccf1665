#include "extensions/RuleRefusals.h"

#include <algorithm>
#include <map>
#include <tuple>

namespace korvalin {

namespace {

// A reason without the rule it was written for ("Rule with id 7 repeats an id."),
// so that all the rules refused for it count together.
std::string generalReason(const NetRequestRules::Refusal& refusal) {
    std::string reason = refusal.reason;
    const std::string named = "Rule with id " + std::to_string(refusal.id) + " ";
    if (reason.starts_with(named)) reason.erase(0, named.size());
    if (reason.ends_with('.')) reason.pop_back();
    return reason;
}

}  // namespace

std::string RuleRefusals::summary(const Refused& refused) {
    struct Count {
        std::size_t rules = 0;
        std::pair<std::string, std::int64_t> first;  // source, id
    };
    std::map<std::string, Count> byReason;
    for (const auto& [source, refusal] : refused) {
        auto& count = byReason[generalReason(refusal)];
        std::pair<std::string, std::int64_t> rule{source, refusal.id};
        if (count.rules++ == 0 || rule < count.first) count.first = rule;
    }
    std::vector<std::pair<std::string, Count>> lines(byReason.begin(), byReason.end());
    std::stable_sort(lines.begin(), lines.end(),
                     [](const auto& a, const auto& b) { return a.second.rules > b.second.rules; });
    std::string text;
    for (const auto& [reason, count] : lines)
        text += "  " + std::to_string(count.rules) + (count.rules == 1 ? " rule: " : " rules: ") + reason + " (" +
                (count.rules == 1 ? "" : "first ") + count.first.first + " rule " + std::to_string(count.first.second) +
                ")\n";
    return text;
}

}  // namespace korvalin
