/*
 * Reads a file in pieces of 64 KiB and gives up as soon as the next piece would pass the limit, so
 * memory use stays bounded however large the file is.
 */
#include "base/BoundedFile.h"

#include <fstream>

namespace korvalin {

std::optional<BoundedFile> BoundedFile::read(const std::filesystem::path& file, std::size_t limit) {
    std::ifstream stream(file, std::ios::binary);
    if (!stream) return std::nullopt;
    BoundedFile result;
    char buffer[64 * 1024];
    // The last piece is usually short: read() then fails, but gcount() still tells how many bytes
    // arrived.
    while (stream.read(buffer, sizeof buffer) || stream.gcount() > 0) {
        auto count = static_cast<std::size_t>(stream.gcount());
        if (result.content.size() + count > limit) {
            result.content.clear();
            result.tooLarge = true;
            break;
        }
        result.content.append(buffer, count);
    }
    return result;
}

}  // namespace korvalin
