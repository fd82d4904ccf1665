/*
 * Exercises PackageArchive::extract by unpacking real zip files into temporary folders and
 * comparing the resulting tree with an exact sorted listing. Most archives are written on the spot
 * through the zip helpers, while those with unusual end records or directories are read from saved
 * files. A refusal has two halves in these tests: extract throws Error, and the destination is
 * left as it was before the call. Destinations must not exist beforehand, so each extraction goes
 * to a new folder or one that has just been removed.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "base/Error.h"
#include "extensions/PackageArchive.h"
#include "support/ExtensionPackages.h"
#include "support/TempFolder.h"

namespace korvalin {
namespace {

using apptest::TempFolder;
using testing::ZipEntry;

// Reads in binary mode so that zip bytes arrive unchanged. A file that can't be opened gives an
// empty string, just as an empty file does, so existence has to be checked separately.
std::string contents(const std::filesystem::path& file) {
    std::ifstream stream(file, std::ios::binary);
    std::stringstream text;
    text << stream.rdbuf();
    return text.str();
}

// Returns folders as well as files, relative to the given folder. Directory iteration has no fixed
// order, hence the sort; expected lists must be written in sorted order too. A missing folder
// makes the iterator throw.
std::vector<std::string> listing(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
        names.push_back(std::filesystem::relative(entry.path(), folder).string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(PackageArchiveTest, UnpacksFilesAndFolders) {
    TempFolder folder;
    testing::writeZip(folder / "p.zip", std::vector<ZipEntry>{
                                            {"manifest.json", "{}"},
                                            {"icons/", "", ZipEntry::Kind::folder},
                                            {"icons/a.png", "png"},
                                            {"deep/er/x.js", "x"},
                                            {"empty.txt", ""},
                                        });
    PackageArchive::extract(folder / "p.zip", folder / "out");
    // Five entries give seven names: "deep" and "deep/er" have no entries of their own and are
    // made as parents of x.js.
    EXPECT_EQ(listing(folder / "out"), (std::vector<std::string>{"deep", "deep/er", "deep/er/x.js", "empty.txt",
                                                                 "icons", "icons/a.png", "manifest.json"}));
    EXPECT_EQ(contents(folder / "out/icons/a.png"), "png");

    // The same bytes from memory.
    auto bytes = contents(folder / "p.zip");
    PackageArchive::extract(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()),
                            folder / "again");
    EXPECT_EQ(contents(folder / "again/deep/er/x.js"), "x");
}

TEST(PackageArchiveTest, RefusesHostileArchivesAndWritesNothing) {
    // Small limits stand in for the real ones, which only differ in size.
    const PackageArchive::Limits limits{3, 1000};
    // One byte over the limit of 1000.
    const std::string big(1001, 'x');
    struct Case {
        const char* what;
        std::vector<ZipEntry> entries;
    };
    // Where a good entry comes first, as ok.txt does before "../x", the case also shows that
    // nothing of it stays behind. Parents are counted once each: "a/b/c/d.txt" makes three folders
    // and a file, 4 entries against a limit of 3, and "a/b/x" with "c/y" makes a, a/b, a/b/x, c
    // and c/y, which is 5. Two files of 600 bytes each fit alone but come to 1200 together.
    const Case cases[] = {
        {"parent", {{"ok.txt", "a"}, {"../x", "escaped"}}},
        {"absolute", {{"/tmp/korvalin-abs-x", "escaped"}}},
        {"inner parent", {{"a/../../b", "escaped"}}},
        {"empty part", {{"a//b", "x"}}},
        {"dot part", {{"./a", "x"}}},
        {"symlink", {{"link", "/etc/passwd", ZipEntry::Kind::symlink}}},
        {"symlink then write through it", {{"link", "..", ZipEntry::Kind::symlink}, {"link/x", "escaped"}}},
        {"duplicate", {{"a.txt", "1"}, {"a.txt", "2"}}},
        {"duplicate folder and file", {{"a/", "", ZipEntry::Kind::folder}, {"a", "2"}}},
        {"file below a file", {{"a", "1"}, {"a/b", "2"}}},
        {"too many", {{"a", ""}, {"b", ""}, {"c", ""}, {"d", ""}}},
        {"too large", {{"a", big}}},
        {"too large together", {{"a", std::string(600, 'x')}, {"b", std::string(600, 'x')}}},
        // Folders made for parents count as entries.
        {"too many folders", {{"a/b/c/d.txt", "x"}}},
        {"too many folders together", {{"a/b/x", ""}, {"c/y", ""}}},
        {"too long a part", {{std::string(256, 'n'), ""}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder folder;
        // The archive lies apart from the destination's parent, so "home" can be expected to be
        // wholly empty afterwards.
        std::filesystem::create_directory(folder / "in");
        testing::writeZip(folder / "in/p.zip", c.entries);
        std::filesystem::create_directory(folder / "home");
        EXPECT_THROW(PackageArchive::extract(folder / "in/p.zip", folder / "home/out", limits), Error);
        // Looks at the parent of "out", not only at "out" itself: "../x" or "a/../../b" would land
        // directly in "home", and so would leftovers placed beside the destination.
        EXPECT_TRUE(std::filesystem::is_empty(folder / "home"));
        EXPECT_EQ(listing(folder.path()), (std::vector<std::string>{"home", "in", "in/p.zip"}));
    }
    // An absolute path lies outside the temporary folder, where the listings above can't see it.
    EXPECT_FALSE(std::filesystem::exists("/tmp/korvalin-abs-x"));

    // At the limits, all is well; the real limits are those of the package rules.
    TempFolder folder;
    // Exactly 3 entries, the folder included, and exactly 1000 bytes, so both limits are
    // inclusive.
    testing::writeZip(folder / "p.zip", std::vector<ZipEntry>{{"a", std::string(1000, 'x')}, {"b", ""}, {"c/", "", ZipEntry::Kind::folder}});
    PackageArchive::extract(folder / "p.zip", folder / "out", limits);
    EXPECT_EQ(PackageArchive::Limits().entries, 10'000u);
    EXPECT_EQ(PackageArchive::Limits().bytes, 256u * 1024 * 1024);
}

std::filesystem::path savedZip(const char* name) {
    return std::filesystem::path(KORVALIN_FUZZ_CORPUS) / "zip" / name;
}

TEST(PackageArchiveTest, ReadsFromTheCentralDirectoryOnly) {
    // The test runs in the C locale: names are UTF-8 all the same.
    TempFolder folder;
    PackageArchive::extract(savedZip("utf8-names.zip"), folder / "names");
    EXPECT_EQ(contents(folder / "names/_locales/ja/\u8aac\u660e.txt"), "\u3042");
    EXPECT_EQ(contents(folder / "names/caf\u00e9/men\u00fc.js"), "1");

    // A local entry the directory does not list is never written.
    PackageArchive::extract(savedZip("hidden-local-entry.zip"), folder / "hidden");
    // Comparing the whole listing, instead of looking for one file, makes any extra entry fail the
    // test.
    EXPECT_EQ(listing(folder / "hidden"), std::vector<std::string>{"manifest.json"});

    // The end record counts the directory's entries too (in its 64-bit form
    // beyond 65,535); readers that trust the count would see other files.
    PackageArchive::extract(savedZip("zip64-end-record.zip"), folder / "zip64");
    EXPECT_EQ(listing(folder / "zip64"), (std::vector<std::string>{"a.js", "manifest.json"}));

    // Bytes after the end record (a signature, padding) are passed over, as unzip does.
    testing::writeZip(folder / "plain.zip", testing::PackageFiles{{"a.js", ""}, {"manifest.json", "{}"}});
    for (const auto& archive : {folder / "plain.zip", savedZip("zip64-end-record.zip")}) {
        for (const std::string& after : {std::string(100, '\0'), std::string("signed by someone")}) {
            SCOPED_TRACE(archive.filename().string() + " + " + std::to_string(after.size()));
            folder.write("padded.zip", contents(archive) + after);
            EXPECT_NO_THROW(PackageArchive::extract(folder / "padded.zip", folder / "padded"));
            EXPECT_EQ(listing(folder / "padded"), (std::vector<std::string>{"a.js", "manifest.json"}));
            // The next round unpacks to the same place, and extract refuses a destination that
            // exists.
            std::filesystem::remove_all(folder / "padded");
        }
    }

    for (const char* name : {"truncated-central-directory.zip", "lying-central-directory.zip", "deep-folders.zip",
                             "overcounted-end-record.zip", "undercounted-end-record.zip",
                             "zip64-overcounted-end-record.zip"}) {
        // The destination borrows the archive's file name but lies in the temporary folder, so
        // each archive gets its own.
        EXPECT_THROW(PackageArchive::extract(savedZip(name), folder / name), Error) << name;
        EXPECT_FALSE(std::filesystem::exists(folder / name)) << name;
    }
    // Depth is bounded on its own, too.
    const PackageArchive::Limits shallow{100, 1000, 3};
    testing::writeZip(folder / "deep.zip", testing::PackageFiles{{"a/b/c", ""}});
    PackageArchive::extract(folder / "deep.zip", folder / "three", shallow);
    testing::writeZip(folder / "deeper.zip", testing::PackageFiles{{"a/b/c/d", ""}});
    EXPECT_THROW(PackageArchive::extract(folder / "deeper.zip", folder / "four", shallow), Error);
}

TEST(PackageArchiveTest, RefusesWhatIsNoZipAndAnExistingDestination) {
    TempFolder folder;
    auto text = folder.write("not.zip", "hello");
    EXPECT_THROW(PackageArchive::extract(text, folder / "out"), Error);
    // The next check uses "out" again, so it must still be absent for the missing archive to be
    // the only reason to throw.
    EXPECT_FALSE(std::filesystem::exists(folder / "out"));
    EXPECT_THROW(PackageArchive::extract(folder / "missing.zip", folder / "out"), Error);

    testing::writeZip(folder / "p.zip", testing::PackageFiles{{"a", "new"}});
    // Has the same name as the archive's entry but other text, so an overwrite would show up as
    // "new".
    folder.write("taken/a", "old");
    EXPECT_THROW(PackageArchive::extract(folder / "p.zip", folder / "taken"), Error);
    EXPECT_EQ(contents(folder / "taken/a"), "old");
}

}  // namespace
}  // namespace korvalin
