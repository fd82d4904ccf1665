#pragma once

#include <unicode/umachine.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace korvalin {

// Reads the code point of UTF-8 text at `at` and moves past it; a malformed
// byte reads as U+FFFD.
UChar32 nextCodePoint(std::string_view text, std::size_t& at);

// The text without leading and trailing white space and line breaks of any script.
std::string_view trimmed(std::string_view text);

// Text from outside made fit to show on one line: tabs and line breaks become
// spaces; other control characters, NUL and the bidirectional embedding,
// override and isolate marks are dropped; malformed bytes read as U+FFFD;
// trimmed.
std::string displayable(std::string_view text);

}  // namespace korvalin
