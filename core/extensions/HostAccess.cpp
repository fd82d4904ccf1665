/*
 * Weighs an address against the user's and the extension's pattern lists, testing denials first so
 * that they override any grant, and builds the pattern for a whole site.
 */
#include "extensions/HostAccess.h"

#include <algorithm>

namespace korvalin {

HostAccess hostAccess(std::string_view url, const std::vector<MatchPattern>& granted,
                      const std::vector<MatchPattern>& requested, const std::vector<MatchPattern>& denied) {
    auto covers = [&](const MatchPattern& pattern) { return pattern.matches(url); };
    if (std::any_of(denied.begin(), denied.end(), covers)) return HostAccess::refused;
    if (std::any_of(granted.begin(), granted.end(), covers)) return HostAccess::granted;
    if (std::any_of(requested.begin(), requested.end(), covers)) return HostAccess::ask;
    return HostAccess::refused;
}

std::string sitePattern(const URL& url) {
    std::optional<std::string_view> host = url.host();
    if (!host || host->empty()) return "file:///*";
    return "*://" + std::string(*host) + "/*";
}

}  // namespace korvalin
