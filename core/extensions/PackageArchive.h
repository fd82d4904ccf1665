#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>

namespace korvalin {

// How much one extension archive may hold.
struct PackageArchiveLimits {
    std::size_t entries = 10'000;                 // files and folders, also those made for parents
    std::uint64_t bytes = 256ull * 1024 * 1024;  // unpacked
    std::size_t depth = 64;                       // parts of one name
};

// Unpacks an extension's zip file without trusting it: only regular files
// and folders with plain relative names, no duplicates, a bounded number of
// entries, folders, depth and bytes. The archive is read from its central
// directory, names as UTF-8 whatever the process's locale; an archive without
// a readable central directory, or whose entries disagree with it, is damaged.
// Anything else refuses the whole archive, and nothing is ever written outside
// the destination.
class PackageArchive {
public:
    using Limits = PackageArchiveLimits;

    // Unpacks into `destination`, which must not exist yet (its parent must).
    // Throws Error when the archive is refused or unreadable; the destination
    // is then removed again.
    static void extract(const std::filesystem::path& zip, const std::filesystem::path& destination,
                        const Limits& limits = {});
    static void extract(std::span<const std::uint8_t> zip, const std::filesystem::path& destination,
                        const Limits& limits = {});

    // Whether an entry name is one we write: relative, no empty, "." or ".."
    // parts (a folder's trailing "/" aside).
    static bool isSafeEntryName(std::string_view name);
};

}  // namespace korvalin
