#include "model/UnreadCount.h"

#include <limits>
#include <memory>
#include <string>

#include <unicode/regex.h>
#include <unicode/stringpiece.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

namespace korvalin {

namespace {

// ICU's \s, \S and \d (Unicode white space and decimal digits), as titles are
// Unicode text. The separators are comma, full stop, apostrophe and U+2019.
constexpr char16_t unreadCountPattern[] =
    u"(?:\\S+\\s+)?\\((\\d{1,3}(?:[,.'\u2019]\\d{3})+|\\d+)\\)";

const icu::RegexPattern* compiledPattern() {
    // Compiled once; a RegexPattern is immutable and may hand out matchers to
    // several threads at once.
    static const std::unique_ptr<const icu::RegexPattern> pattern = [] {
        UErrorCode status = U_ZERO_ERROR;
        UParseError parseError;
        std::unique_ptr<icu::RegexPattern> compiled(
            icu::RegexPattern::compile(icu::UnicodeString(unreadCountPattern), 0, parseError, status));
        if (U_FAILURE(status)) compiled.reset();
        return std::unique_ptr<const icu::RegexPattern>(std::move(compiled));
    }();
    return pattern.get();
}

}  // namespace

std::optional<std::int64_t> unreadCount(std::string_view pageTitle) {
    const icu::RegexPattern* pattern = compiledPattern();
    if (!pattern || pageTitle.empty()) return std::nullopt;

    icu::UnicodeString title = icu::UnicodeString::fromUTF8(
        icu::StringPiece(pageTitle.data(), static_cast<int32_t>(pageTitle.size())));
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> matcher(pattern->matcher(title, status));
    if (U_FAILURE(status) || !matcher) return std::nullopt;
    // lookingAt: anchored at the start, whatever follows the ")" is ignored.
    bool found = matcher->lookingAt(status);
    if (U_FAILURE(status) || !found) return std::nullopt;
    icu::UnicodeString number = matcher->group(1, status);
    if (U_FAILURE(status)) return std::nullopt;

    // Keep the digits, drop the separators; only ASCII digits can be read.
    std::int64_t value = 0;
    bool anyDigit = false;
    for (int32_t i = 0; i < number.length();) {
        UChar32 c = number.char32At(i);
        i += U16_LENGTH(c);
        if (!u_isdigit(c)) continue;
        if (c < u'0' || c > u'9') return std::nullopt;
        int digit = static_cast<int>(c - u'0');
        if (value > (std::numeric_limits<std::int64_t>::max() - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
        anyDigit = true;
    }
    if (!anyDigit || value == 0) return std::nullopt;
    return value;
}

}  // namespace korvalin
