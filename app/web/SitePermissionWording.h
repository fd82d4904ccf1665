#pragma once

#include <set>
#include <string>

#include "model/SitePermission.h"

namespace korvalin {

// How the permission prompt and the site information view name what a site
// may use: the permission's name, its symbol, and the prompt's sentence.
std::string sitePermissionName(SitePermission permission);
// An Adwaita symbolic icon name.
const char* sitePermissionSymbol(SitePermission permission);
// The prompt's symbol: the camera for a request of several, else the one asked for.
const char* promptSymbol(const std::set<SitePermission>& permissions);
// The phrase after " wants to ": "show notifications", or "use your " and the
// lower-cased names in their fixed order as an English list ("camera,
// microphone, and location").
std::string requestedUse(const std::set<SitePermission>& permissions);
// The prompt's sentence as Pango markup with the site in bold. The site comes
// from the page and is escaped, so it never becomes markup.
std::string promptMarkup(const std::string& site, const std::set<SitePermission>& permissions);

}  // namespace korvalin
