#pragma once

#include <unicode/brkiter.h>

#include <memory>
#include <string>
#include <string_view>

namespace korvalin {

// A fresh grapheme-cluster iterator (null if ICU has none); the rules are
// loaded once and only cloned after that.
std::unique_ptr<icu::BreakIterator> graphemeClusters();

// The first user-perceived character of UTF-8 text (a whole emoji or a letter
// with its marks), so a label never shows half a character. Empty for empty text.
std::string firstGrapheme(std::string_view text);

// The last user-perceived character of UTF-8 text. Empty for empty text.
std::string lastGrapheme(std::string_view text);

// Upper case without a locale ("ß" becomes "SS").
std::string upperCased(std::string_view text);

}  // namespace korvalin
