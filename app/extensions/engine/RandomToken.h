#pragma once

#include <string>

namespace korvalin {

// 128 random bits from the kernel, as hexadecimal text: what only the scripts
// given it can show, to tell them from the pages around them.
std::string randomToken();

}  // namespace korvalin
