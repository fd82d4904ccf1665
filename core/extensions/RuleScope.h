#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace korvalin {

// A part of all requests, given as network-rule conditions: where an
// exception of a rule applies. An exception sets aside every earlier entry of
// its content-blocker list, so the list decides again, after it, for these
// requests, with the earlier rules narrowed to them.
struct RuleScope {
    std::optional<std::vector<std::string>> requestDomains;
    std::optional<std::vector<std::string>> initiatorDomains;
    std::optional<std::set<std::string>> resourceTypes;  // the interface's names
    std::optional<std::vector<std::string>> requestMethods;
    std::optional<std::string> domainType;

    enum class Fit {
        outside,  // the rule matches none of these requests
        narrowed,
        inexact,  // the rule cannot be narrowed to them as it matches
    };
    struct Narrowed {
        Fit fit = Fit::outside;
        nlohmann::json rule;
        bool hostsAdded = false;  // it had no request domains and has them now
    };
    // `rule`, valid, limited to these requests: a rule that matches exactly
    // the requests of both.
    Narrowed narrow(const nlohmann::json& rule) const;

    // The resource types a condition names or leaves, by the interface's names.
    static std::set<std::string> typesOf(const nlohmann::json& condition);
    // The strings of a list in a JSON object, or none.
    static std::vector<std::string> strings(const nlohmann::json& object, const char* key);
    // Whether `domain` is `within` or below it, letters of either case alike.
    static bool isWithin(const std::string& domain, const std::string& within);
    // The domains of both lists' hosts: of each pair, the one within the other.
    static std::vector<std::string> common(const std::vector<std::string>& a, const std::vector<std::string>& b);
};

}  // namespace korvalin
