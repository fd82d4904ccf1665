/*
 * Turns a map of site decisions into a JSON object and pastes it over each placeholder in a
 * script's source.
 */
#include "web/SiteDecisionsScript.h"

#include <nlohmann/json.hpp>

#include <string_view>

namespace korvalin {

namespace {

constexpr std::string_view placeholder = "DECISIONS";

std::string decisionsJSON(const std::map<std::string, PermissionDecision>& decisions) {
    nlohmann::json object = nlohmann::json::object();
    for (const auto& [site, decision] : decisions)
        object[site] = decision == PermissionDecision::allow ? "granted" : "denied";
    try {
        return object.dump();
    } catch (const nlohmann::json::exception&) {
        return "{}";  // a site that is not valid UTF-8
    }
}

}  // namespace

std::string siteDecisionsScript(const std::string& source, const std::map<std::string, PermissionDecision>& decisions) {
    const std::string json = decisionsJSON(decisions);
    std::string result;
    std::size_t from = 0;
    // The search runs over `source`, not `result`, so inserted JSON is never scanned again. In "a
    // = DECISIONS;" the hit is at 4, the next search starts at 13, and the return adds the ";".
    for (std::size_t at; (at = source.find(placeholder, from)) != std::string::npos; from = at + placeholder.size())
        result += source.substr(from, at - from) + json;
    return result + source.substr(from);
}

}  // namespace korvalin
