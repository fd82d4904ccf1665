#include "extensions/ContentScriptRules.h"

#include <algorithm>

#include <nlohmann/json.hpp>

namespace korvalin {

namespace {

void addUnique(std::vector<std::string>& list, const std::vector<std::string>& items) {
    for (const auto& item : items)
        if (std::find(list.begin(), list.end(), item) == list.end()) list.push_back(item);
}

std::string regexList(const std::vector<std::string>& sources) {
    return nlohmann::json(sources).dump();
}

}  // namespace

std::vector<MatchPattern> ContentScriptRules::narrow(const std::vector<std::string>& matches,
                                                     const std::vector<MatchPattern>& granted) {
    std::vector<MatchPattern> result;
    auto add = [&](const MatchPattern& pattern) {
        if (std::find(result.begin(), result.end(), pattern) == result.end()) result.push_back(pattern);
    };
    for (const auto& text : matches) {
        auto match = MatchPattern::parse(text);
        if (!match) continue;
        for (const auto& grant : granted) {
            if (grant.contains(*match)) {
                add(*match);
                break;
            }
            if (match->contains(grant)) add(grant);
        }
    }
    return result;
}

ContentScriptRules ContentScriptRules::make(const ExtensionManifest::ContentScript& script,
                                            const std::vector<MatchPattern>& granted,
                                            const std::vector<MatchPattern>& denied) {
    ContentScriptRules rules;
    auto allowed = narrow(script.matches, granted);
    if (allowed.empty()) return rules;
    bool needsGuard = !script.includeGlobs.empty() || !script.excludeGlobs.empty();
    for (const auto& pattern : allowed) {
        addUnique(rules.allowList, pattern.allowListForms());
        needsGuard = needsGuard || pattern.hasPort();
    }
    std::vector<MatchPattern> blocked = denied;
    for (const auto& text : script.excludeMatches)
        if (auto pattern = MatchPattern::parse(text)) blocked.push_back(*pattern);
    for (const auto& pattern : blocked) {
        // A blocked pattern with a port would block every port: leave it to the guard.
        if (pattern.hasPort()) {
            needsGuard = true;
        } else {
            addUnique(rules.blockList, pattern.allowListForms());
        }
    }
    if (!needsGuard) return rules;

    std::vector<std::string> allow, block, include, exclude;
    for (const auto& pattern : allowed) allow.push_back(pattern.regexSource());
    for (const auto& pattern : blocked) block.push_back(pattern.regexSource());
    for (const auto& glob : script.includeGlobs) include.push_back(MatchPattern::globRegexSource(glob));
    for (const auto& glob : script.excludeGlobs) exclude.push_back(MatchPattern::globRegexSource(glob));
    rules.guard = "((href, any) => any(" + regexList(allow) + ", href) && !any(" + regexList(block) +
                  ", href) && (" + std::to_string(include.size()) + " === 0 || any(" + regexList(include) +
                  ", href)) && !any(" + regexList(exclude) +
                  ", href))(String(location.href), (sources, href) => sources.some((s) => new RegExp(s).test(href)))";
    return rules;
}

std::string ContentScriptRules::guarded(const std::string& source) const {
    if (!guard) return source;
    return "if (" + *guard + ") {\n" + source + "\n}\n";
}

}  // namespace korvalin
