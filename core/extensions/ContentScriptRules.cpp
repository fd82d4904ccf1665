/*
 * Turns a content script's match patterns, globs and exclusions, together with the granted and
 * denied patterns, into allow and block lists plus an optional JavaScript condition. The matches
 * are first cut down to the grants, and everything after that works on the reduced set. The lists
 * are filled in every case where something remains; the condition is built only when a port or a
 * glob is involved, and it then repeats the pattern checks in full. Wrapping the script source in
 * that condition is a separate, later step.
 */
#include "extensions/ContentScriptRules.h"

#include <algorithm>

#include <nlohmann/json.hpp>

namespace korvalin {

namespace {

void addUnique(std::vector<std::string>& list, const std::vector<std::string>& items) {
    for (const auto& item : items)
        if (std::find(list.begin(), list.end(), item) == list.end()) list.push_back(item);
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
                // The whole match is already in, so further grants could only add parts of it.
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
    // With no guard set, `guarded` would return the source unwrapped, so callers must ask
    // `runsNowhere` to recognise this result.
    if (allowed.empty()) return rules;
    bool needsGuard = !script.includeGlobs.empty() || !script.excludeGlobs.empty();
    for (const auto& pattern : allowed) {
        addUnique(rules.allowList, pattern.allowListForms());
        needsGuard = needsGuard || pattern.hasPort();
    }
    // Denied patterns and the script's own exclusions share one list, so both reach the block list
    // or the guard by the same route.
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

    auto forms = [](const std::vector<MatchPattern>& list) {
        // Starting from an explicit array makes an empty list print as "[]", on which the guard
        // can still call `some`; a default value would print "null".
        auto result = nlohmann::json::array();
        for (const auto& pattern : list) {
            auto form = pattern.guardForm();
            // A missing path glob becomes null, which the guard's `pattern` takes as a match on
            // the start alone.
            result.push_back({form.startSource, form.pathGlob ? nlohmann::json(*form.pathGlob) : nlohmann::json()});
        }
        return result.dump();
    };
    // Globs are matched by hand, never turned into regular expressions: a run
    // of ".*" backtracks for minutes on a long address.
    rules.guard = "((href) => {"
                  " const glob = (g, t, any) => { let i = 0, j = 0, star = -1, mark = 0;"
                  " while (j < t.length) {"
                  " if (i < g.length && g[i] === '*') { star = i++; mark = j; }"
                  " else if (i < g.length && (g[i] === t[j] || (any && g[i] === '?'))) { i++; j++; }"
                  " else if (star >= 0) { i = star + 1; j = ++mark; }"
                  " else return false; }"
                  " while (i < g.length && g[i] === '*') i++;"
                  " return i === g.length; };"
                  " const pattern = ([start, path]) => { const m = new RegExp(start).exec(href);"
                  " if (!m) return false; if (path === null) return true;"
                  " let rest = href.slice(m[0].length); const hash = rest.indexOf('#');"
                  " if (hash >= 0) rest = rest.slice(0, hash);"
                  " return glob(path, rest.startsWith('/') ? rest : '/' + rest, false); };"
                  " const include = " + nlohmann::json(script.includeGlobs).dump() + ";"
                  " return " + forms(allowed) + ".some(pattern) && !" + forms(blocked) + ".some(pattern) &&"
                  " (include.length === 0 || include.some((g) => glob(g, href, true))) && !" +
                  nlohmann::json(script.excludeGlobs).dump() + ".some((g) => glob(g, href, true));"
                  " })(String(location.href))";
    return rules;
}

std::string ContentScriptRules::guarded(const std::string& source) const {
    if (!guard) return source;
    // The line break after the source keeps a trailing "//" comment in it from swallowing the
    // closing brace.
    return "if (" + *guard + ") {\n" + source + "\n}\n";
}

}  // namespace korvalin
