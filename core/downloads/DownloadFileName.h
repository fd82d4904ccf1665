#pragma once

#include <string>
#include <string_view>

namespace korvalin {

// The file name a new download is saved under, split so that a counter can go
// between its base and its extension: "report.tar.gz" is "report" + ".tar.gz".
struct DownloadFileName {
    std::string base;
    std::string extension;  // with its dot; empty when the name has none

    // The engine writes a download in progress under its name with this
    // suffix and renames it when done.
    static constexpr std::string_view partialSuffix = ".wkdownload";
    // The longest name, in bytes, whose file in progress still fits the 255
    // bytes that Linux file systems take.
    static constexpr std::size_t maximumBytes = 255 - partialSuffix.size();

    // One file name from the name the page suggests. Only its last path
    // component counts, so a download never lands outside its folder; an
    // empty name, ".", ".." and a name holding NUL give "Download". A name
    // too long for the file system loses the end of its base, never a part
    // of a character or of its extension.
    static DownloadFileName from(std::string_view suggestedName);

    std::string whole() const { return base + extension; }
    // The name with " (n)" before its extension, its base shortened further
    // when the counter would not fit otherwise.
    std::string numbered(int counter) const;

    friend bool operator==(const DownloadFileName&, const DownloadFileName&) = default;
};

}  // namespace korvalin
