#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvalin {

// The release notes, cut into sections at their second-level Markdown headings
// ("## "), in the order of the text.
struct ReleaseNotes {
    struct Section {
        std::string heading;  // without "## ", trimmed of spaces and tabs
        std::string body;     // lines joined with line feeds, no leading or trailing blank lines

        // A line of the body begins with "- " (an indented item does not count).
        bool listsChanges() const;

        friend bool operator==(const Section&, const Section&) = default;
    };

    std::vector<Section> sections;

    // Never fails: text before the first heading belongs to no section.
    static ReleaseNotes parse(std::string_view markdown);

    // The section to show: "Unreleased" while it lists changes, otherwise the
    // first section whose heading's first word is the version.
    std::optional<Section> section(std::string_view forVersion) const;

    friend bool operator==(const ReleaseNotes&, const ReleaseNotes&) = default;
};

}  // namespace korvalin
