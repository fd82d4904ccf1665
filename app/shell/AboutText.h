#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace korvalin {

// The About window's words: the version line and the release notes' lines,
// shown as plain text apart from three line rules.
struct AboutText {
    struct Line {
        enum class Kind { plain, bold, bullet };
        Kind kind = Kind::plain;
        std::string text;  // without the "### " or "- " that chose the kind

        friend bool operator==(const Line&, const Line&) = default;
    };

    // "Version 0.1.0 (12)"; a missing part leaves its place empty.
    static std::string versionLine(const std::string& version, const std::string& build);

    // The body cut at every kind of line break, empty lines dropped: a line
    // starting with "### " is bold, one starting with "- " a bullet, any
    // other line is shown as it is.
    static std::vector<Line> lines(std::string_view body);
};

}  // namespace korvalin
