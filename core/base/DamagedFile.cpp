/*
 * Renames an unreadable file within its own directory, under a name built from a UTC stamp, with a
 * counter added if that name is taken.
 */
#include "base/DamagedFile.h"

namespace korvalin {

std::string DamagedFile::stamp(Date at) {
    // From the stored time text "yyyy-MM-dd HH:mm:ss.SSS".
    std::string text = at.databaseText();
    // Cutting at 19 characters drops the milliseconds: "2024-03-05 07:08:09.123" gives
    // "20240305070809", then "20240305-070809".
    std::string digits;
    for (char c : text.substr(0, 19))
        if (c >= '0' && c <= '9') digits += c;
    return digits.substr(0, 8) + "-" + digits.substr(8);
}

std::filesystem::path DamagedFile::freePath(const std::filesystem::path& path) {
    std::filesystem::path candidate = path;
    // symlink_status does not follow links, so a dangling link counts as taken too.
    for (int n = 2; std::filesystem::exists(std::filesystem::symlink_status(candidate)); ++n) {
        candidate = path;
        candidate += "-" + std::to_string(n);
    }
    return candidate;
}

std::filesystem::path DamagedFile::setAside(const std::filesystem::path& file, Date at) {
    std::filesystem::path target = file;
    target += ".damaged-" + stamp(at);
    target = freePath(target);
    std::filesystem::rename(file, target);
    return target;
}

}  // namespace korvalin
