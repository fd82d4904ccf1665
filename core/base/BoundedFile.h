#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

namespace korvalin {

// A file read whole, but never more than `limit` bytes of it.
struct BoundedFile {
    std::string content;
    bool tooLarge = false;  // the file holds more than `limit` bytes; `content` is empty

    // Absent when the file cannot be opened.
    static std::optional<BoundedFile> read(const std::filesystem::path& file, std::size_t limit);
};

}  // namespace korvalin
