#pragma once

#include <filesystem>
#include <string>

#include "base/Date.h"

namespace korvalin {

// Where a stored file that could not be read is kept, beside the fresh one
// that takes its place, so the user's data is never thrown away unseen.
struct DamagedFile {
    // "yyyyMMdd-HHmmss" in UTC: the suffix "<name>.damaged-<stamp>" of a kept file.
    static std::string stamp(Date at);

    // `path` with the first suffix "-2", "-3", ... that names nothing yet, or itself when free.
    static std::filesystem::path freePath(const std::filesystem::path& path);

    // Moves `file` to "<file>.damaged-<stamp>" (made free) and answers where it went.
    static std::filesystem::path setAside(const std::filesystem::path& file, Date at);
};

}  // namespace korvalin
