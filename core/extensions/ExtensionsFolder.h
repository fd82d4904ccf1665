#pragma once

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/UUID.h"

namespace korvalin {

// The folder of installed extension files: one entry per extension, named by
// its upper-case UUID, a "<UUID>.zip" file or a "<UUID>" folder. Everything
// else in it is an orphan.
class ExtensionsFolder {
public:
    // Where one extension's files are, or why they cannot be named.
    struct Files {
        enum class State { found, absent, unreadable };
        State state = State::absent;
        std::filesystem::path location{};
        std::string error{};  // for unreadable
    };
    // An entry that could not be removed.
    struct Failure {
        std::string name;
        std::string error;
        friend bool operator==(const Failure&, const Failure&) = default;
    };

    explicit ExtensionsFolder(std::filesystem::path location) : location_(std::move(location)) {}

    const std::filesystem::path& location() const { return location_; }
    // The zip or folder name, without looking at the disk.
    static std::filesystem::path filesPath(const std::filesystem::path& folder, const UUID& of, bool isZip);

    // The zip when it exists, else the folder. Absent only when the folder is
    // missing or holds neither name; any other error leaves it unreadable.
    Files files(const UUID& of) const;

    // The names in the folder, hidden ones included; absent with `error` set
    // when it cannot be listed, empty when it does not exist.
    std::optional<std::set<std::string>> entries(std::string* error = nullptr) const;
    // The files of one extension among listed entries.
    Files files(const UUID& of, const std::set<std::string>& entries) const;

    // Copies a picked folder (regular files and folders only) or zip file in
    // as the extension's files. The copy is made beside them under a hidden
    // name and swapped in whole, so the extension is never without files; an
    // entry of the other kind goes after that. Throws Error.
    void copyIn(const std::filesystem::path& source, const UUID& id, bool isZip) const;
    // Throws Error naming the first entry of a picked folder that is not a
    // regular file or folder (a link could reach outside the package).
    static void checkSource(const std::filesystem::path& folder);

    // Removes every entry whose name, without its last extension, is not an
    // installed UUID. A folder that cannot be listed is left alone.
    std::vector<Failure> deleteOrphans(const std::set<UUID>& installed) const;

private:
    std::filesystem::path location_;
};

}  // namespace korvalin
