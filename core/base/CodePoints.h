#pragma once

#include <unicode/umachine.h>

#include <cstddef>
#include <string_view>

namespace korvalin {

// Reads the code point of UTF-8 text at `at` and moves past it; a malformed
// byte reads as U+FFFD.
UChar32 nextCodePoint(std::string_view text, std::size_t& at);

// The text without leading and trailing white space and line breaks of any script.
std::string_view trimmed(std::string_view text);

}  // namespace korvalin
