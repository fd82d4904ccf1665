#pragma once

#include <string_view>
#include <vector>

#include "base/URL.h"
#include "extensions/MatchPattern.h"

namespace korvalin {

// Whether an extension may reach the contents of a page at an address:
// refused when a pattern the user denied covers it; granted when a granted
// pattern covers it; worth asking the user when only a pattern the extension
// requests covers it; refused otherwise.
enum class HostAccess { granted, ask, refused };

HostAccess hostAccess(std::string_view url, const std::vector<MatchPattern>& granted,
                      const std::vector<MatchPattern>& requested, const std::vector<MatchPattern>& denied = {});

// The site pattern access to one address is granted as: every page of its
// host ("*://host/*"), or local files ("file:///*") for an address without a host.
std::string sitePattern(const URL& url);

}  // namespace korvalin
