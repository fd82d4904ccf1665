#include <gtest/gtest.h>

#include "base/Graphemes.h"

namespace korvalin {
namespace {

TEST(Graphemes, TheFirstCharacterIsWholeAndUpperCased) {
    struct Case {
        std::string text;
        std::string initial;
    };
    const Case cases[] = {
        {"example.com", "E"},
        {"ñandu.es", "Ñ"},
        // A letter with a combining accent is one character.
        {"e\xCC\x81tude.fr", "E\xCC\x81"},
        {"пример.рф", "П"},
        {"例え.jp", "例"},
        // A skin-toned emoji and a family joined by zero-width joiners stay whole.
        {"👍🏽 thumbs", "👍🏽"},
        {"👨‍👩‍👧 family", "👨‍👩‍👧"},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(upperCased(firstGrapheme(c.text)), c.initial) << c.text;
}

TEST(Graphemes, TheLastCharacterIsWhole) {
    const std::pair<std::string, std::string> cases[] = {
        {"😀👍🏽", "👍🏽"},
        {"ab👨‍👩‍👧", "👨‍👩‍👧"},
        {"🇫🇷🇩🇪", "🇩🇪"},
        {"cafe\xCC\x81", "e\xCC\x81"},
        {"x", "x"},
        {"", ""},
    };
    for (const auto& [text, last] : cases) EXPECT_EQ(lastGrapheme(text), last) << text;
}

}  // namespace
}  // namespace korvalin
