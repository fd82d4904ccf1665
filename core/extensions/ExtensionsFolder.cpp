/*
 * Keeps each extension's files as one zip or folder named by its UUID. `copyIn` builds a complete
 * copy under a hidden name before touching the installed entry, then swaps it in by rename and
 * clears what it replaced. Lookups go through `entries`, so one listing can answer for many
 * extensions. `deleteOrphans` later sweeps up hidden copies that an interrupted or failed step
 * left behind. Problems in `copyIn` and `checkSource` surface as Error, while lookups report
 * theirs in their results.
 */
#include "extensions/ExtensionsFolder.h"

#include <fcntl.h>
#include <stdio.h>

#include <cerrno>
#include <system_error>

#include "base/Error.h"

namespace korvalin {

namespace {

namespace fs = std::filesystem;

std::string systemMessage(int code) {
    return std::generic_category().message(code);
}

// A hidden name beside the extensions' entries: an orphan if it is left behind.
fs::path hiddenEntry(const fs::path& folder) {
    return folder / ("." + UUID::random().string());
}

// `copyIn` and `checkSource` share this wording, so a refused entry reads the same whichever of
// them finds it.
Error notPlain(const fs::path& name) {
    return Error("The Extension can't hold \u201c" + name.string() + "\u201d: it is not a plain file or folder.");
}

// `root` stays the same through the recursion, so the entry refused deep inside is named relative
// to the picked folder. Failures throw, and the partial copy is left for `copyIn` to remove.
void copyTree(const fs::path& from, const fs::path& to, const fs::path& root) {
    fs::create_directory(to);
    for (const auto& entry : fs::directory_iterator(from)) {
        // The status of the entry itself, not of what a link points to; following links here would
        // copy their targets in.
        fs::file_status status = entry.symlink_status();
        fs::path target = to / entry.path().filename();
        if (fs::is_directory(status)) {
            copyTree(entry.path(), target, root);
        } else if (fs::is_regular_file(status)) {
            fs::copy_file(entry.path(), target);
        } else {
            // Links could reach outside the package, and special files are no package content.
            throw notPlain(entry.path().lexically_relative(root));
        }
    }
}

}  // namespace

std::filesystem::path ExtensionsFolder::filesPath(const std::filesystem::path& folder, const UUID& of, bool isZip) {
    return folder / (of.string() + (isZip ? ".zip" : ""));
}

ExtensionsFolder::Files ExtensionsFolder::files(const UUID& of) const {
    std::string error;
    auto names = entries(&error);
    if (!names) return Files{Files::State::unreadable, {}, error};
    return files(of, *names);
}

ExtensionsFolder::Files ExtensionsFolder::files(const UUID& of, const std::set<std::string>& entries) const {
    // The zip name is tried first, so it wins when both kinds are present.
    for (bool isZip : {true, false}) {
        auto location = filesPath(location_, of, isZip);
        if (entries.count(location.filename().string())) return Files{Files::State::found, location, {}};
    }
    return Files{Files::State::absent, {}, {}};
}

std::optional<std::set<std::string>> ExtensionsFolder::entries(std::string* error) const {
    std::error_code code;
    std::filesystem::directory_iterator listing(location_, code);
    // A folder not created yet is an ordinary state with no extensions, so it gives an empty set
    // rather than an error.
    if (code == std::errc::no_such_file_or_directory) return std::set<std::string>{};
    std::set<std::string> names;
    for (; !code && listing != std::filesystem::directory_iterator(); listing.increment(code))
        names.insert(listing->path().filename().string());
    // An error midway discards the names read so far; a partial list would make installed files
    // look absent.
    if (code) {
        if (error) *error = code.message();
        return std::nullopt;
    }
    return names;
}

void ExtensionsFolder::copyIn(const std::filesystem::path& source, const UUID& id, bool isZip) const {
    std::error_code code;
    fs::create_directories(location_, code);
    if (code) throw Error(code.message());
    fs::path destination = filesPath(location_, id, isZip);
    fs::path temporary = hiddenEntry(location_);
    try {
        // A picked link is refused even when it leads to a proper zip or folder.
        fs::file_status status = fs::symlink_status(source);
        if (isZip ? !fs::is_regular_file(status) : !fs::is_directory(status))
            throw notPlain(source.filename());
        if (isZip) {
            fs::copy_file(source, temporary);
        } else {
            copyTree(source, temporary, source);
        }
    } catch (const std::exception& error) {
        // `code` is overwritten here, but the message below comes from the caught exception.
        fs::remove_all(temporary, code);
        // The text of a `filesystem_error` also carries the paths involved; only the system's
        // reason is passed on.
        if (auto failure = dynamic_cast<const fs::filesystem_error*>(&error)) throw Error(failure->code().message());
        throw Error(error.what());
    }

    // The complete copy takes the old files' place in one step; the old files
    // then sit under the hidden name.
    bool replaced = fs::exists(fs::symlink_status(destination, code));
    // The exchange needs both names to exist, so it is tried only when replacing. After it
    // succeeds, `temporary` names the old files.
    if (replaced && renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, destination.c_str(), RENAME_EXCHANGE) != 0) {
        int failure = errno;
        if (failure != EINVAL && failure != ENOSYS) throw Error(systemMessage(failure));
        // A file system that cannot exchange: the old files step aside first.
        fs::path aside = hiddenEntry(location_);
        fs::rename(destination, aside, code);
        if (code) throw Error(code.message());
        fs::rename(temporary, destination, code);
        if (code) {
            // Saved first, because putting the old files back reuses `code`.
            std::string message = code.message();
            fs::rename(aside, destination, code);
            throw Error(message);
        }
        // From here `temporary` means the old files, as after an exchange, so one removal below
        // serves both ways.
        temporary = aside;
    } else if (!replaced) {
        fs::rename(temporary, destination, code);
        if (code) throw Error(code.message());
    }
    if (replaced) fs::remove_all(temporary, code);  // a failure leaves an orphan
    // Done last, once the new files are in place. `files` prefers the zip, so a zip left here
    // would hide a newly copied folder; hence a failed removal is reported, unlike that of the old
    // files above.
    fs::path otherKind = filesPath(location_, id, !isZip);
    if (fs::exists(fs::symlink_status(otherKind, code))) {
        fs::remove_all(otherKind, code);
        if (code) throw Error(code.message());
    }
}

void ExtensionsFolder::checkSource(const std::filesystem::path& folder) {
    std::error_code code;
    if (!fs::is_directory(fs::symlink_status(folder, code))) throw notPlain(folder.filename());
    fs::recursive_directory_iterator walk(folder, code);
    for (; !code && walk != fs::recursive_directory_iterator(); walk.increment(code)) {
        fs::file_status status = walk->symlink_status(code);
        if (!fs::is_directory(status) && !fs::is_regular_file(status))
            throw notPlain(walk->path().lexically_relative(folder));
    }
    if (code) throw Error(code.message());
}

std::vector<ExtensionsFolder::Failure> ExtensionsFolder::deleteOrphans(const std::set<UUID>& installed) const {
    std::vector<Failure> failures;
    std::error_code code;
    std::filesystem::directory_iterator listing(location_, code);
    if (code) return failures;
    // Collected first and removed afterwards, so the folder does not change while it is being
    // listed.
    std::vector<std::filesystem::path> orphans;
    for (; !code && listing != std::filesystem::directory_iterator(); listing.increment(code)) {
        const auto& path = listing->path();
        // ".<UUID>" is its own stem, so left-over copies are never read as installed.
        std::optional<UUID> id = UUID::parse(path.stem().string());
        if (!id || !installed.count(*id)) orphans.push_back(path);
    }
    for (const auto& orphan : orphans) {
        std::error_code removal;
        std::filesystem::remove_all(orphan, removal);
        // One entry that cannot be removed does not stop the others.
        if (removal) failures.push_back({orphan.filename().string(), removal.message()});
    }
    return failures;
}

}  // namespace korvalin
