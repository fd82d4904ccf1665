/*
 * Limits a network rule to a scope by intersecting the two, one kind of condition at a time. Each
 * scope field that is set yields the values the rule shares with it; an empty share means the rule
 * lies outside, and a field that is not set leaves the rule's own condition alone. When all kinds
 * overlap, the rule is copied and the shares are written over its condition. The domain helpers
 * treat a domain as covering everything below it.
 */
#include "extensions/RuleScope.h"

#include <algorithm>

namespace korvalin {

namespace {

using Json = nlohmann::json;

// Tells an absent key (nullptr) from an empty list, which strings cannot do. The pointer leads
// into `object` and lasts no longer than it.
const Json* member(const Json& object, const char* key) {
    auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

// A list by its name, or by its older name when that one is absent.
std::vector<std::string> listOf(const Json& condition, const char* key, const char* older) {
    // Presence decides, not content: an empty list under the newer name still hides the older one.
    return member(condition, key) ? RuleScope::strings(condition, key) : RuleScope::strings(condition, older);
}

// `kept` without the domains an excluded one covers.
std::vector<std::string> without(std::vector<std::string> kept, const std::vector<std::string>& excluded) {
    // Excluding "example.com" drops "a.example.com", but excluding "a.example.com" keeps
    // "example.com", so the exclusions must stay in the condition as well.
    std::erase_if(kept, [&](const std::string& domain) {
        return std::any_of(excluded.begin(), excluded.end(),
                           [&](const std::string& out) { return RuleScope::isWithin(domain, out); });
    });
    return kept;
}

char lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Stands for "no types named" in typesOf; a type not listed here would be lost from such rules
// once they are narrowed.
const char* const allTypes[] = {"main_frame", "sub_frame", "stylesheet",     "script",    "image",
                                "font",       "object",    "xmlhttprequest", "ping",      "csp_report",
                                "media",      "websocket", "webtransport",   "webbundle", "other"};

}  // namespace

std::vector<std::string> RuleScope::strings(const Json& object, const char* key) {
    std::vector<std::string> result;
    if (auto list = member(object, key); list && list->is_array())
        for (const auto& item : *list)
            if (item.is_string()) result.push_back(item.get<std::string>());
    return result;
}

bool RuleScope::isWithin(const std::string& domain, const std::string& within) {
    if (domain.size() < within.size()) return false;
    auto offset = domain.size() - within.size();
    for (std::size_t i = 0; i < within.size(); ++i)
        if (lower(domain[offset + i]) != lower(within[i])) return false;
    // The match must start at a label: "a.example.com" in "example.com" has offset 2 and a dot
    // before it, while "badexample.com" has offset 3 and a 'd'.
    return offset == 0 || domain[offset - 1] == '.';
}

std::vector<std::string> RuleScope::common(const std::vector<std::string>& a, const std::vector<std::string>& b) {
    std::vector<std::string> result;
    // Several pairs can give the same domain: "example.com" and "a.example.com" against
    // "a.example.com" yield it twice.
    auto add = [&](const std::string& domain) {
        if (std::none_of(result.begin(), result.end(), [&](const std::string& d) { return d == domain; }))
            result.push_back(domain);
    };
    for (const auto& x : a)
        for (const auto& y : b) {
            if (isWithin(x, y)) {
                add(x);
            } else if (isWithin(y, x)) {
                add(y);
            }
        }
    return result;
}

std::set<std::string> RuleScope::typesOf(const Json& condition) {
    std::set<std::string> wanted;
    if (member(condition, "resourceTypes")) {
        for (const auto& type : strings(condition, "resourceTypes")) wanted.insert(type);
        return wanted;
    }
    // Excluding just "image" leaves 14 of the 15 types, "main_frame" among them; with neither list
    // the 14 are all but "main_frame".
    wanted.insert(std::begin(allTypes), std::end(allTypes));
    // Without either list every type but the top document is meant.
    if (!member(condition, "excludedResourceTypes")) wanted.erase("main_frame");
    for (const auto& type : strings(condition, "excludedResourceTypes")) wanted.erase(type);
    return wanted;
}

RuleScope::Narrowed RuleScope::narrow(const Json& rule) const {
    const Json& condition = rule.at("condition");
    // Everything is decided before the rule is copied: most rules meet no scope.
    std::optional<std::set<std::string>> types;
    // An empty Narrowed has the fit `outside`. A scope of "main_frame" and "image" meets a rule
    // without type lists in "image" alone.
    if (resourceTypes) {
        types.emplace();
        for (const auto& type : typesOf(condition))
            if (resourceTypes->count(type)) types->insert(type);
        if (types->empty()) return {};
    }
    std::optional<std::vector<std::string>> methods;
    if (requestMethods) {
        auto own = strings(condition, "requestMethods");
        // A rule that names no methods is not limited by them, so the scope's list is its share.
        if (own.empty()) {
            methods = *requestMethods;
        } else {
            methods.emplace();
            for (const auto& method : own)
                if (std::count(requestMethods->begin(), requestMethods->end(), method)) methods->push_back(method);
        }
        if (methods->empty()) return {};
    }
    auto ownType = condition.value("domainType", std::string());
    if (domainType && !ownType.empty() && ownType != *domainType) return {};
    std::optional<std::vector<std::string>> initiators, excludedInitiators;
    if (initiatorDomains) {
        auto own = listOf(condition, "initiatorDomains", "domains");
        excludedInitiators = listOf(condition, "excludedInitiatorDomains", "excludedDomains");
        // With own "example.com", scope "a.example.com" and the same domain excluded, the common
        // list is "a.example.com", nothing remains, and the rule is outside.
        initiators = without(own.empty() ? *initiatorDomains : common(own, *initiatorDomains), *excludedInitiators);
        if (initiators->empty()) return {};
    }
    std::optional<std::vector<std::string>> hosts;
    if (requestDomains) {
        // The filter tests apply just to rules without host lists, since those would gain a
        // condition they did not have. "|https" is inexact, "||example" goes on.
        bool listed = member(condition, "requestDomains") != nullptr;
        if (!listed) {
            // A filter from the start of the address or an expression cannot be told
            // apart from the host it is on.
            if (member(condition, "regexFilter")) return {Fit::inexact, {}};
            auto filter = condition.value("urlFilter", std::string());
            if (filter.starts_with("|") && !filter.starts_with("||")) return {Fit::inexact, {}};
        }
        auto own = strings(condition, "requestDomains");
        hosts = without(listed ? common(own, *requestDomains) : *requestDomains,
                        strings(condition, "excludedRequestDomains"));
        if (hosts->empty()) return {};
    }
    Narrowed result{Fit::narrowed, rule};
    Json& narrowed = result.rule["condition"];
    if (types) {
        // The exclusions are already taken out of the set, so the list of types replaces both
        // keys.
        narrowed.erase("excludedResourceTypes");
        narrowed["resourceTypes"] = *types;
    }
    if (methods) narrowed["requestMethods"] = *methods;
    if (domainType) narrowed["domainType"] = *domainType;
    if (initiators) {
        // The older names' contents were read through listOf, so they are dropped in favour of the
        // newer keys.
        narrowed.erase("domains");
        narrowed.erase("excludedDomains");
        narrowed["initiatorDomains"] = *initiators;
        if (excludedInitiators->empty()) {
            narrowed.erase("excludedInitiatorDomains");
        } else {
            narrowed["excludedInitiatorDomains"] = *excludedInitiators;
        }
    }
    if (hosts) {
        // Asked of the original condition, as the copy gains the key either way.
        result.hostsAdded = !member(condition, "requestDomains");
        narrowed["requestDomains"] = *hosts;
    }
    return result;
}

}  // namespace korvalin
