#include "shell/AboutText.h"

namespace korvalin {

namespace {

// The length of the line break at `at`, 0 when there is none: line feed,
// carriage return, vertical tab, form feed, and in UTF-8 next line (U+0085),
// line separator (U+2028) and paragraph separator (U+2029).
std::size_t breakAt(std::string_view text, std::size_t at) {
    const auto byte = [&](std::size_t offset) {
        return at + offset < text.size() ? static_cast<unsigned char>(text[at + offset]) : 0u;
    };
    switch (byte(0)) {
        case '\n':
        case '\r':
        case '\v':
        case '\f':
            return 1;
        case 0xC2:
            return byte(1) == 0x85 ? 2 : 0;
        case 0xE2:
            return byte(1) == 0x80 && (byte(2) == 0xA8 || byte(2) == 0xA9) ? 3 : 0;
        default:
            return 0;
    }
}

AboutText::Line lineOf(std::string_view text) {
    using Kind = AboutText::Line::Kind;
    if (text.starts_with("### ")) return {Kind::bold, std::string(text.substr(4))};
    if (text.starts_with("- ")) return {Kind::bullet, std::string(text.substr(2))};
    return {Kind::plain, std::string(text)};
}

}  // namespace

std::string AboutText::versionLine(const std::string& version, const std::string& build) {
    return "Version " + version + " (" + build + ")";
}

std::vector<AboutText::Line> AboutText::lines(std::string_view body) {
    std::vector<Line> lines;
    std::size_t start = 0;
    for (std::size_t at = 0; at <= body.size();) {
        const std::size_t length = at < body.size() ? breakAt(body, at) : 1;
        if (length == 0) {
            ++at;
            continue;
        }
        if (at > start) lines.push_back(lineOf(body.substr(start, at - start)));
        at += length;
        start = at;
    }
    return lines;
}

}  // namespace korvalin
