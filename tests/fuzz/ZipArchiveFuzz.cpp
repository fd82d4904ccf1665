/*
 * Unpacks the input as an archive into a scratch folder and looks at what is on disk afterwards. A
 * refused archive must leave no destination folder at all. An accepted one must hold only plain
 * files and folders, within the entry limit, and must have written nothing next to its
 * destination.
 */
#include <glib.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "base/Error.h"
#include "extensions/PackageArchive.h"
#include "fuzz/FuzzTargets.h"

namespace korvalin::fuzz {

namespace {

// A fresh folder per input, removed afterwards.
class Scratch {
public:
    Scratch() {
        std::string pattern = (std::filesystem::temp_directory_path() / "korvalin-zip-fuzz-XXXXXX").string();
        // g_mkdtemp writes the real name over the X's in place, so the path can be taken only
        // after this call.
        require(g_mkdtemp(pattern.data()) != nullptr, "a scratch folder can be made");
        path_ = pattern;
    }
    ~Scratch() {
        std::error_code ignored;
        // The error_code form does not throw on a failed removal. That matters in the corpus test,
        // where a failed check unwinds through here and a second exception would end the program.
        std::filesystem::remove_all(path_, ignored);
    }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

}  // namespace

void zipArchive(Input input) {
    Scratch scratch;
    // One level below the scratch folder, so that an entry that climbs out by one step lands where
    // the last check sees it.
    auto destination = scratch.path() / "out";
    // Small limits keep each run quick; the checks are the same as for the real ones.
    PackageArchive::Limits limits{500, 4 * 1024 * 1024, 64};
    try {
        PackageArchive::extract(input, destination, limits);
    } catch (const Error&) {
        require(!std::filesystem::exists(destination), "a refused archive leaves nothing");
        return;
    }
    std::size_t count = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(destination)) {
        require(entry.is_regular_file() || entry.is_directory(), "only files and folders");
        // The check above follows links, so a link to a plain file would pass it; this one looks
        // at the entry itself.
        require(!entry.is_symlink(), "no links");
        ++count;
    }
    require(count <= limits.entries, "no more entries than the limit");
    // Exactly one entry: the first exists and the one after it is the end. The first half also
    // keeps std::next from stepping past the end of an empty folder.
    require(std::filesystem::directory_iterator(scratch.path()) != std::filesystem::directory_iterator() &&
                std::next(std::filesystem::directory_iterator(scratch.path())) == std::filesystem::directory_iterator(),
            "nothing beside the destination");
}

}  // namespace korvalin::fuzz
