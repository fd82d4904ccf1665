/*
 * Cuts release notes into headed sections and picks the one to show for a version. Parsing works
 * on views into the caller's text, and a section copies its heading and body into strings, so the
 * result does not depend on how long the input lives. The same line splitter serves parsing and
 * the later test for list items.
 */
#include "model/ReleaseNotes.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>

namespace korvalin {

namespace {

// The length of the line break starting at `at`, 0 when there is none: LF, VT,
// FF, CR (CR LF as one), and in UTF-8 NEL, the line and the paragraph separator.
std::size_t lineBreakLength(std::string_view text, std::size_t at) {
    char c = text[at];
    // substr clamps at the end of the text, so a CR as the last byte compares unequal to CR LF and
    // counts as one.
    if (c == '\r') return text.substr(at, 2) == "\r\n" ? 2 : 1;
    if (c == '\n' || c == '\v' || c == '\f') return 1;
    std::string_view rest = text.substr(at);
    if (rest.starts_with("\xC2\x85")) return 2;
    if (rest.starts_with("\xE2\x80\xA8") || rest.starts_with("\xE2\x80\xA9")) return 3;
    return 0;
}

std::vector<std::string_view> lines(std::string_view text) {
    std::vector<std::string_view> result;
    std::size_t start = 0;
    for (std::size_t at = 0; at < text.size();) {
        if (std::size_t length = lineBreakLength(text, at)) {
            result.push_back(text.substr(start, at - start));
            at += length;
            start = at;
        } else {
            ++at;
        }
    }
    // What follows the last break is a line too, even when empty: "a\n" gives "a" and "", and an
    // empty text gives one empty line.
    result.push_back(text.substr(start));
    return result;
}

bool isBlank(std::string_view line) {
    for (int32_t at = 0, size = static_cast<int32_t>(line.size()); at < size;) {
        UChar32 c;
        // U8_NEXT moves `at` past one code point and sets c negative for malformed UTF-8, so a
        // line with broken bytes counts as content and is kept.
        U8_NEXT(line.data(), at, size, c);
        if (c < 0 || !u_isUWhiteSpace(c)) return false;
    }
    return true;
}

std::string_view trimmedOfSpacesAndTabs(std::string_view text) {
    std::size_t begin = text.find_first_not_of(" \t");
    if (begin == std::string_view::npos) return {};
    // For " ab " begin is 1 and the last match is 2, so the length is 2 - 1 + 1 = 2.
    return text.substr(begin, text.find_last_not_of(" \t") - begin + 1);
}

std::string joinedWithoutOuterBlankLines(const std::vector<std::string_view>& collected) {
    auto first = std::find_if_not(collected.begin(), collected.end(), isBlank);
    // The backward search stops at `first`, so with nothing but blank lines both ends meet and the
    // body is empty.
    auto last = std::find_if_not(collected.rbegin(), std::make_reverse_iterator(first), isBlank).base();
    std::string body;
    for (auto line = first; line != last; ++line) {
        if (line != first) body.push_back('\n');
        body.append(*line);
    }
    return body;
}

// Absent for a heading made only of spaces, so that it matches no version.
std::optional<std::string_view> firstWord(std::string_view heading) {
    std::size_t begin = heading.find_first_not_of(' ');
    if (begin == std::string_view::npos) return std::nullopt;
    // Without a further space find gives npos, and npos - begin is still long enough for substr to
    // clamp to the end of the heading.
    return heading.substr(begin, heading.find(' ', begin) - begin);
}

}  // namespace

bool ReleaseNotes::Section::listsChanges() const {
    return std::ranges::any_of(lines(body), [](std::string_view line) { return line.starts_with("- "); });
}

ReleaseNotes ReleaseNotes::parse(std::string_view markdown) {
    ReleaseNotes notes;
    std::optional<std::string> heading;
    std::vector<std::string_view> collected;
    auto closeSection = [&] {
        // Without a heading yet nothing is stored, which is how the text before the first one
        // drops out.
        if (heading) notes.sections.push_back({*heading, joinedWithoutOuterBlankLines(collected)});
    };
    for (std::string_view line : lines(markdown)) {
        // The space is part of the test, so a "### " line stays in the body of its section.
        if (line.starts_with("## ")) {
            closeSection();
            heading = std::string(trimmedOfSpacesAndTabs(line.substr(3)));
            collected.clear();
        } else {
            collected.push_back(line);
        }
    }
    // The last section has no following heading to close it.
    closeSection();
    return notes;
}

std::optional<ReleaseNotes::Section> ReleaseNotes::section(std::string_view forVersion) const {
    // The heading must be exactly "Unreleased", and only the first such section is considered.
    auto unreleased = std::ranges::find(sections, "Unreleased", &Section::heading);
    if (unreleased != sections.end() && unreleased->listsChanges()) return *unreleased;
    auto released = std::ranges::find_if(
        sections, [&](const Section& section) { return firstWord(section.heading) == forVersion; });
    if (released == sections.end()) return std::nullopt;
    return *released;
}

}  // namespace korvalin
