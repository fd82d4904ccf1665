#include "downloads/DownloadFileName.h"

namespace korvalin {

namespace {

std::string_view lastPathComponent(std::string_view name) {
    while (name.ends_with('/')) name.remove_suffix(1);
    return name.substr(name.rfind('/') + 1);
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
    if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size()) return {std::string(name), ""};
    std::string_view base = name.substr(0, dot);
    // Compressed archives keep ".tar" with their extension: "a.tar.gz" counts up as "a (1).tar.gz".
    if (base.ends_with(".tar")) base.remove_suffix(4);
    return {std::string(base), std::string(name.substr(base.size()))};
}

std::string DownloadFileName::numbered(int counter) const {
    return base + " (" + std::to_string(counter) + ")" + extension;
}

}  // namespace korvalin
