#pragma once

#include <string>

namespace korvalin {

// The tiles' fills, the unread badge and the reminder bell, the due bell in
// each Space colour.
std::string favoriteTileCss();

}  // namespace korvalin
