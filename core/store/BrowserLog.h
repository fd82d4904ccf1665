#pragma once

#include <string_view>

namespace korvalin::browserlog {

// The log category of every message the store writes.
inline constexpr std::string_view category = "Browser";

}  // namespace korvalin::browserlog
