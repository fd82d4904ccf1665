/*
 * Walks UTF-8 text one code point at a time with ICU's macros, forwards to clean it and from both
 * ends to trim it. Offsets are narrowed to int32_t, so a text must stay below 2 GiB. displayable()
 * filters first and trims last, because the spaces it puts in place of line breaks may end up at
 * the edges.
 */
#include "base/CodePoints.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace korvalin {

namespace {

UChar32 previousCodePoint(std::string_view text, std::size_t& end) {
    UChar32 c;
    auto i = static_cast<int32_t>(end);
    U8_PREV(text.data(), 0, i, c);
    end = static_cast<std::size_t>(i);
    return c < 0 ? 0xFFFD : c;
}

// Spaces of every script, tab and the line breaks (LF, VT, FF, CR, NEL, LS, PS).
bool isWhiteSpaceOrNewline(UChar32 c) {
    // ICU classes these as control characters, so the category test below would miss them.
    if ((c >= 0x09 && c <= 0x0D) || c == 0x85) return true;
    auto type = u_charType(c);
    return type == U_SPACE_SEPARATOR || type == U_LINE_SEPARATOR || type == U_PARAGRAPH_SEPARATOR;
}

}  // namespace

// Reads the code point at `at` and moves past it; a malformed byte reads as U+FFFD.
UChar32 nextCodePoint(std::string_view text, std::size_t& at) {
    UChar32 c;
    auto i = static_cast<int32_t>(at);
    U8_NEXT(text.data(), i, static_cast<int32_t>(text.size()), c);
    at = static_cast<std::size_t>(i);
    return c < 0 ? 0xFFFD : c;
}

std::string displayable(std::string_view text) {
    std::string result;
    result.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        UChar32 c = nextCodePoint(text, at);
        if ((c >= 0x09 && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029) {
            c = ' ';
        } else if (u_charType(c) == U_CONTROL_CHAR || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069)) {
            continue;
        }
        char bytes[U8_MAX_LENGTH];
        int32_t length = 0;
        // The unchecked append needs a valid code point: c is a decoded one, U+FFFD or a space
        // here.
        U8_APPEND_UNSAFE(bytes, length, c);
        result.append(bytes, static_cast<std::size_t>(length));
    }
    // trimmed() answers a view into `result`, so it is copied before `result` goes away.
    return std::string(trimmed(result));
}

std::string_view trimmed(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        std::size_t next = begin;
        if (!isWhiteSpaceOrNewline(nextCodePoint(text, next))) break;
        begin = next;
    }
    std::size_t end = text.size();
    // Stopping at `begin` makes text of white space alone come out empty.
    while (end > begin) {
        std::size_t previous = end;
        if (!isWhiteSpaceOrNewline(previousCodePoint(text, previous))) break;
        end = previous;
    }
    return text.substr(begin, end - begin);
}

}  // namespace korvalin
