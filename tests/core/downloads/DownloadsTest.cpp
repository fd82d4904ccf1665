/*
 * Drives a Downloads list through start, progress, finish, fail and cancel, and checks the names,
 * folders, notifications and overall progress that result. The fixture gives each test a fresh
 * temporary folder and records the field of each changed signal in notified. Tests hold the
 * Download that start returned as a snapshot and use its id to read the later state from the list.
 * No bytes are transferred: files are on disk just where a test puts them.
 */
#include <glib.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/FileURL.h"
#include "downloads/Downloads.h"
#include "support/ModelFixtures.h"

using namespace korvalin;
using korvalin::fixtures::url;
using State = Download::State;
namespace fs = std::filesystem;

namespace {

fs::path madeTemporaryFolder() {
    char* made = g_dir_make_tmp("korvalin-downloads-XXXXXX", nullptr);
    // ASSERT_TRUE works only in functions returning void, so the failure is recorded here and the
    // fallback below keeps a null pointer out of the path.
    EXPECT_TRUE(made) << "no temporary folder";
    fs::path path = made ? made : "/nonexistent";
    g_free(made);
    fs::create_directory(path / "Downloads");
    return path;
}

class DownloadsTest : public ::testing::Test {
protected:
    DownloadsTest() {
        // Connecting in the constructor body means that notified already exists when the first
        // signal arrives.
        downloads.changed.connect([this](Downloads::Field field) { notified.push_back(field); });
    }
    ~DownloadsTest() override {
        // The overload with an error code reports a failed removal without throwing, which matters
        // in a destructor.
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }

    void touch(const fs::path& path) { std::ofstream(path).put('x'); }
    std::string nameOf(const Download& download) { return download.fileName(); }
    // Needs a download whose fileURL is a file address, since the result of filePath is
    // dereferenced directly.
    fs::path pathOf(const Download& download) { return *filePath(download.fileURL); }

    // Members are initialised in this order, and downloads takes its folder from root, so root
    // must stay first.
    fs::path root = madeTemporaryFolder();
    Downloads downloads{fileURL(root / "Downloads")};
    std::vector<Downloads::Field> notified;
};

}  // namespace

TEST_F(DownloadsTest, StartAddsARunningDownloadAtTheFront) {
    Download first = downloads.start("a.txt", url("https://example.com/a.txt"));
    Download second = downloads.start("b.txt", std::nullopt);

    // The fields left out keep their defaults, so this also proves that a new download starts
    // running with no bytes received.
    EXPECT_EQ(first, (Download{.id = first.id,
                               .sourceURL = url("https://example.com/a.txt"),
                               .fileURL = fileURL(root / "Downloads" / "a.txt")}));
    EXPECT_EQ(downloads.list(), (std::vector<Download>{second, first}));
    EXPECT_EQ(downloads[first.id], first);
    EXPECT_EQ(downloads[UUID::random()], std::nullopt);
    EXPECT_EQ(notified, (std::vector{Downloads::Field::list, Downloads::Field::list}));
    EXPECT_FALSE(fs::exists(pathOf(first))) << "the engine writes the file, not the list";
}

TEST_F(DownloadsTest, NewNamesAvoidRunningDownloadsAndFilesOnDisk) {
    EXPECT_EQ(nameOf(downloads.start("report.pdf", std::nullopt)), "report.pdf");
    EXPECT_EQ(nameOf(downloads.start("report.pdf", std::nullopt)), "report (1).pdf");

    // With the plain name and numbers 1 and 2 taken, the first free number is 3.
    for (const char* present : {"notes.pdf", "notes (1).pdf", "notes (2).pdf"}) touch(root / "Downloads" / present);
    EXPECT_EQ(nameOf(downloads.start("notes.pdf", std::nullopt)), "notes (3).pdf");

    touch(root / "Downloads" / "archive.tar.gz");
    EXPECT_EQ(nameOf(downloads.start("archive.tar.gz", std::nullopt)), "archive (1).tar.gz");

    // A folder blocks a name just as a file does.
    fs::create_directory(root / "Downloads" / "folder");
    EXPECT_EQ(nameOf(downloads.start("folder", std::nullopt)), "folder (1)");

    EXPECT_EQ(nameOf(downloads.start("", std::nullopt)), "Download");
    EXPECT_EQ(nameOf(downloads.start("", std::nullopt)), "Download (1)");
}

TEST_F(DownloadsTest, NamesOfDownloadsNoLongerRunningAreFreeAgainUnlessTheFileStayed) {
    Download cancelled = downloads.start("page.html", std::nullopt);
    // No page.html was ever written, so after the cancel nothing holds the name.
    downloads.cancel(cancelled.id);
    EXPECT_EQ(nameOf(downloads.start("page.html", std::nullopt)), "page.html");
}

TEST_F(DownloadsTest, ADanglingLinkIsNotWrittenThrough) {
    // The target does not exist, and a check that follows links would call a.txt free. Writing
    // there would then create outside.txt, outside the download folder, so the link itself has to
    // count as taken.
    fs::create_symlink(root / "outside.txt", root / "Downloads" / "a.txt");
    Download download = downloads.start("a.txt", std::nullopt);
    EXPECT_EQ(download.fileName(), "a (1).txt");
}

TEST_F(DownloadsTest, SuggestedPathsNeverLeaveTheFolder) {
    for (const char* suggested : {"../../escape.sh", "/etc/passwd", "..", "sub/dir/"}) {
        Download download = downloads.start(suggested, std::nullopt);
        EXPECT_EQ(pathOf(download).parent_path(), root / "Downloads") << suggested;
    }
    // New downloads go to the front, so index 0 is the last suggestion, "sub/dir/", and index 1 is
    // "..".
    EXPECT_EQ(nameOf(downloads.list()[0]), "dir");
    EXPECT_EQ(nameOf(downloads.list()[1]), "Download");
}

TEST_F(DownloadsTest, AChosenFolderIsUsedOnlyWhileItIsAnExistingFolder) {
    URL chosen = fileURL(root / "Chosen");
    downloads.setChosenFolder(chosen);
    // Setting the same folder again must not notify, hence the single entry expected below. The
    // folder is not on disk yet, so the default one is used meanwhile.
    downloads.setChosenFolder(chosen);
    EXPECT_EQ(notified, std::vector{Downloads::Field::chosenFolder});
    EXPECT_EQ(downloads.folder(), downloads.defaultFolder());

    fs::create_directory(root / "Chosen");
    EXPECT_EQ(downloads.folder(), chosen);
    EXPECT_EQ(pathOf(downloads.start("x.bin", std::nullopt)), root / "Chosen" / "x.bin");

    fs::remove(root / "Chosen");
    // A plain file now has the chosen path: the default folder is used, but the choice itself is
    // remembered.
    touch(root / "Chosen");
    EXPECT_EQ(downloads.folder(), downloads.defaultFolder());
    EXPECT_EQ(downloads.chosenFolder(), chosen);

    downloads.setChosenFolder(std::nullopt);
    EXPECT_EQ(downloads.chosenFolder(), std::nullopt);
}

TEST_F(DownloadsTest, OnlyRunningDownloadsChangeAndTheFirstFinalStateStays) {
    Download download = downloads.start("a.bin", std::nullopt);
    // start has already notified once, so the record is emptied before counting.
    notified.clear();

    downloads.didProgress(download.id, 10, 40);
    downloads.didProgress(download.id, 10, 40);
    EXPECT_EQ(notified.size(), 1u) << "an unchanged list notifies nobody";
    // The expected size can become unknown again; the new values replace both old ones.
    downloads.didProgress(download.id, 20, std::nullopt);
    EXPECT_EQ(downloads[download.id]->receivedBytes, 20);
    EXPECT_EQ(downloads[download.id]->expectedBytes, std::nullopt);

    downloads.cancel(download.id);
    // The cancel came first, so these late reports change neither the state nor the 20 bytes.
    downloads.didFinish(download.id);
    downloads.didFail(download.id);
    downloads.didProgress(download.id, 40, 40);
    EXPECT_EQ(downloads[download.id]->state, State::cancelled);
    EXPECT_EQ(downloads[download.id]->receivedBytes, 20);

    auto before = downloads.list();
    notified.clear();
    // Reports for an unknown id are ignored without a notification.
    downloads.didProgress(UUID::random(), 1, 1);
    downloads.didFinish(UUID::random());
    EXPECT_EQ(downloads.list(), before);
    EXPECT_TRUE(notified.empty());
}

TEST_F(DownloadsTest, OverallProgressIsTheMeanShareOfRunningDownloads) {
    EXPECT_EQ(downloads.overallProgress(), std::nullopt);
    Download unknown = downloads.start("a", std::nullopt);
    Download threeQuarters = downloads.start("b", std::nullopt);
    downloads.didProgress(threeQuarters.id, 3, 4);
    // A download of unknown size counts as half done: (0.5 + 0.75) / 2 = 0.625.
    EXPECT_DOUBLE_EQ(*downloads.overallProgress(), 0.625);

    downloads.didProgress(unknown.id, 50, 0);
    downloads.didProgress(threeQuarters.id, 9, 4);
    // An expected size of 0 counts as unknown, so 0.5 again, and 9 of 4 is capped at 1: (0.5 + 1)
    // / 2 = 0.75.
    EXPECT_DOUBLE_EQ(*downloads.overallProgress(), 0.75) << "no size below one byte; at most 1 each";
    EXPECT_EQ(downloads.inProgress(), (std::vector{*downloads[threeQuarters.id], *downloads[unknown.id]}));

    downloads.didFinish(unknown.id);
    downloads.didFail(threeQuarters.id);
    // With nothing running there is no progress value at all, rather than 0 or 1.
    EXPECT_EQ(downloads.overallProgress(), std::nullopt);
    EXPECT_TRUE(downloads.inProgress().empty());
}

TEST(DownloadTest, FractionCompletedNeedsAKnownSize) {
    struct Case {
        std::int64_t received;
        std::optional<std::int64_t> expected;
        std::optional<double> fraction;
    };
    // Zero and negative sizes give no fraction, which also avoids dividing by zero, while 0 of 1
    // is a real 0.0. More bytes than expected, as in 8 of 4, stop at 1.0.
    const Case cases[] = {
        {5, std::nullopt, std::nullopt},
        {5, 0, std::nullopt},
        {5, -1, std::nullopt},
        {0, 1, 0.0},
        {1, 4, 0.25},
        {8, 4, 1.0},
    };
    for (const Case& c : cases) {
        Download download{.fileURL = url("file:///tmp/a"), .receivedBytes = c.received, .expectedBytes = c.expected};
        EXPECT_EQ(download.fractionCompleted(), c.fraction) << c.received << " of " << c.expected.value_or(-99);
    }
    // The name is percent-decoded: %20 in the address becomes a space.
    EXPECT_EQ((Download{.fileURL = url("file:///tmp/my%20file.txt")}).fileName(), "my file.txt");
}
