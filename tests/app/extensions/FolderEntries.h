#pragma once

#include <filesystem>
#include <set>
#include <string>

namespace korvalin::apptest {

// The names in a folder, hidden ones included; none when it cannot be listed.
inline std::set<std::string> entryNames(const std::filesystem::path& folder) {
    std::set<std::string> names;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error))
        names.insert(entry.path().filename().string());
    return names;
}

}  // namespace korvalin::apptest
