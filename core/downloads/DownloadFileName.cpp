#include "downloads/DownloadFileName.h"

namespace korvalin {

namespace {

std::string_view lastPathComponent(std::string_view name) {
    while (name.ends_with('/')) name.remove_suffix(1);
    return name.substr(name.rfind('/') + 1);
}

// Longer "extensions" are a dot inside a long name, not a file type.
constexpr std::size_t longestExtension = 32;

// The first `bytes` bytes of `text`, less the start of a character cut there.
std::string prefix(std::string_view text, std::size_t bytes) {
    if (text.size() <= bytes) return std::string(text);
    std::size_t end = bytes;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return std::string(text.substr(0, end));
}

DownloadFileName fitted(std::string_view base, std::string_view extension) {
    return {prefix(base, DownloadFileName::maximumBytes - extension.size()), std::string(extension)};
}

}  // namespace

DownloadFileName DownloadFileName::from(std::string_view suggestedName) {
    std::string_view name = lastPathComponent(suggestedName);
    if (name.empty() || name == "." || name == ".." || suggestedName.find('\0') != std::string_view::npos) {
        name = "Download";
    }
    // The extension starts at the last dot, unless that dot opens or ends the name
    // (".profile" and "notes." have none).
    std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size()) return fitted(name, "");
    std::string_view base = name.substr(0, dot);
    // Compressed archives keep ".tar" with their extension: "a.tar.gz" counts up as "a (1).tar.gz".
    if (base.ends_with(".tar")) base.remove_suffix(4);
    std::string_view extension = name.substr(base.size());
    if (extension.size() > longestExtension) return fitted(name, "");
    return fitted(base, extension);
}

std::string DownloadFileName::numbered(int counter) const {
    std::string suffix = " (" + std::to_string(counter) + ")";
    return prefix(base, maximumBytes - extension.size() - suffix.size()) + suffix + extension;
}

}  // namespace korvalin
