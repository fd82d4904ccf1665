/*
 * Follows downloads from the choice of a file name to their end, with real files in a temporary
 * folder. A fake download supplies the byte counts and counts the cancel calls, while the tests
 * play the engine: they write the file and report that it finished or failed. The manager enters
 * what happens in the Downloads list, and the tests read it back from there, along with the log
 * and the disk. A destination has to be decided first; later reports name the download by the same
 * engine object.
 */
#include <glib.h>
#include <gtest/gtest.h>
#include <sys/xattr.h>

#include <filesystem>
#include <fstream>

#include "base/FileURL.h"
#include "downloads/DownloadFileName.h"
#include "downloads/DownloadManager.h"

namespace korvalin {
namespace {

// The fields are open so that a test can move the byte counts between two reports.
struct FakeDownload : EngineDownload {
    std::optional<URL> source = URL::parse("https://a.test/f.zip");
    // A total of zero stands for a size not known yet; the list then has no expected size.
    std::int64_t received = 0, total = 0;
    int cancels = 0;
    std::optional<URL> sourceURL() const override { return source; }
    std::optional<URL> referrerURL() const override { return std::nullopt; }
    std::int64_t receivedBytes() const override { return received; }
    std::int64_t totalBytes() const override { return total; }
    // Just counts. The fake does not report back after a cancel, so a test has to call
    // downloadDidFail itself.
    void cancel() override { ++cancels; }
};

class DownloadManagerTest : public ::testing::Test {
protected:
    DownloadManagerTest() {
        // GLib replaces the X's with unique characters, creates the folder and returns a string
        // the caller must free. The path has its own copy by then.
        char* made = g_dir_make_tmp("korvalin-downloads-XXXXXX", nullptr);
        folder = made;
        g_free(made);
        downloads = std::make_unique<Downloads>(fileURL(folder));
        manager = std::make_unique<DownloadManager>(
            *downloads, Logger([this](LogLevel, std::string_view, std::string_view m) { logged.emplace_back(m); }));
    }
    ~DownloadManagerTest() override {
        // The manager goes first, while the list it works on, the folder and the log are still
        // there. Left to the members' own order, logged would be destroyed before the manager
        // whose logger writes to it.
        manager.reset();
        std::filesystem::remove_all(folder);
    }

    // The file comes back through the reference, and value() throws if no destination could be
    // chosen. Callers pass the folder's URL merely because a URL needs some starting value.
    std::shared_ptr<FakeDownload> start(const std::string& name, URL& file) {
        auto download = std::make_shared<FakeDownload>();
        file = manager->decideDestination(download, name).value();
        // The temporary stream closes at the end of the statement, so the file is on disk before
        // the test goes on.
        std::ofstream(*filePath(file)) << "part";  // the engine writes its file
        return download;
    }
    Download::State state(const URL& file) const {
        for (const Download& d : downloads->list())
            if (d.fileURL == file) return d.state;
        // An unknown file is an error in the test, so it throws rather than pass off some state as
        // the answer.
        throw std::out_of_range("no download");
    }

    std::filesystem::path folder;
    std::unique_ptr<Downloads> downloads;
    std::unique_ptr<DownloadManager> manager;
    std::vector<std::string> logged;
};

TEST_F(DownloadManagerTest, ProgressFinishAndTheTimer) {
    URL fileA = fileURL(folder), fileB = fileA;
    auto a = start("f.zip", fileA);
    auto b = start("f.zip", fileB);
    EXPECT_NE(fileA, fileB) << "two downloads of one name get two files";
    EXPECT_TRUE(manager->isReportingProgress());

    a->received = 10;
    // Called directly so that the test need not wait for the timer. The newest download is at the
    // front of the list, so back() is the first one started and front() the second.
    manager->reportProgress();
    EXPECT_EQ(downloads->list().back().expectedBytes, std::nullopt) << "size unknown";
    a->received = 20;
    a->total = 40;
    // Finishing reads the counts once more: the list ends at 20 of 40, not at the 10 of the last
    // progress report.
    manager->downloadDidFinish(a.get());
    const Download finished = downloads->list().back();
    EXPECT_EQ(finished.state, Download::State::finished);
    EXPECT_EQ(finished.receivedBytes, 20) << "the counts read just before it finished";
    EXPECT_EQ(finished.expectedBytes, 40);
    EXPECT_TRUE(manager->isReportingProgress());

    manager->downloadDidFail(b.get(), "Connection reset");
    EXPECT_EQ(state(fileB), Download::State::failed);
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0], "Download " + downloads->list().front().id.string() + " failed: Connection reset");
    EXPECT_FALSE(std::filesystem::exists(*filePath(fileB))) << "a failed download leaves no partial file";
    EXPECT_FALSE(manager->isReportingProgress()) << "no timer once the last download ended";

    // Later reports of ended downloads change nothing.
    manager->downloadDidFail(a.get());
    // A finished download can no longer fail or be cancelled, and its complete file must survive
    // both calls.
    manager->cancel(finished.id);
    EXPECT_EQ(state(fileA), Download::State::finished);
    EXPECT_TRUE(std::filesystem::exists(*filePath(fileA)));
}

TEST_F(DownloadManagerTest, ACancelledDownloadKeepsItsNameUntilItsFileIsGone) {
    URL file = fileURL(folder);
    auto download = start("f.zip", file);
    const UUID id = downloads->list().front().id;
    manager->cancel(id);
    EXPECT_EQ(download->cancels, 1);

    // The engine removes its partial file before it reports back.
    std::filesystem::remove(*filePath(file));
    URL next = fileURL(folder);
    // The first file is gone from disk, so looking at the disk alone would give out "f.zip" again.
    // The name stays reserved until the engine reports the end; otherwise that late report could
    // delete the file of the newer download.
    auto newer = start("f.zip", next);
    EXPECT_NE(next, file) << "the cancelled download's name is still taken";

    manager->downloadDidFail(download.get());
    // The engine reports a cancel as a failure, but the state set by the cancel stands.
    EXPECT_EQ(state(file), Download::State::cancelled);
    EXPECT_TRUE(std::filesystem::exists(*filePath(next))) << "the newer download keeps its file";
    manager->downloadDidFail(download.get());  // reported twice: nothing more
    EXPECT_EQ(state(next), Download::State::downloading);
}

TEST_F(DownloadManagerTest, AMissingDownloadsFolderIsMadeAndOneThatCannotBeGivesAFailedDownload) {
    const std::filesystem::path fresh = folder / "home" / "Downloads";
    // Declared before its manager, which works on it and so must be destroyed first.
    Downloads inFreshHome(fileURL(fresh));
    DownloadManager freshManager(inFreshHome, Logger([this](LogLevel, std::string_view, std::string_view m) {
                                     logged.emplace_back(m);
                                 }));
    auto download = std::make_shared<FakeDownload>();
    std::optional<URL> file = freshManager.decideDestination(download, "f.zip");
    ASSERT_TRUE(file);
    EXPECT_EQ(*filePath(*file), fresh / "f.zip");
    EXPECT_TRUE(std::filesystem::is_directory(fresh)) << "made with its parents";

    // A plain file where the folder should be.
    std::ofstream(folder / "blocked") << "not a folder";
    Downloads blocked(fileURL(folder / "blocked"));
    DownloadManager blockedManager(blocked, Logger([this](LogLevel, std::string_view, std::string_view m) {
                                       logged.emplace_back(m);
                                   }));
    auto stopped = std::make_shared<FakeDownload>();
    EXPECT_EQ(blockedManager.decideDestination(stopped, "f.zip"), std::nullopt);
    ASSERT_EQ(blocked.list().size(), 1u) << "the failure is listed, not silent";
    EXPECT_EQ(blocked.list()[0].state, Download::State::failed);
    EXPECT_EQ(stopped->cancels, 1) << "the engine stops";
    EXPECT_FALSE(blockedManager.isReportingProgress());
    ASSERT_EQ(logged.size(), 1u);
    // rfind with position 0 tests for a prefix. The rest of the message is the reason and is not
    // compared.
    EXPECT_EQ(logged[0].rfind("Creating the folder of download " + blocked.list()[0].id.string() + " failed: ", 0), 0u)
        << logged[0];
    // The failure has been logged and listed already, so this report must not add a second line.
    blockedManager.downloadDidFail(stopped.get(), "cancelled");  // the engine's report of the stop
    EXPECT_EQ(logged.size(), 1u);
}

TEST_F(DownloadManagerTest, ANameTooLongForTheFileSystemLandsShortened) {
    URL file = fileURL(folder);
    // 300 letters and the 7 bytes of ".tar.gz" make 307, more than the 255 bytes common file
    // systems allow for a name.
    std::string longName(300, 'n');
    longName += ".tar.gz";
    auto download = start(longName, file);
    const std::string name = filePath(file)->filename().string();
    // Room is left for the suffix the engine writes while the file is in progress.
    EXPECT_EQ(name.size(), DownloadFileName::maximumBytes);
    // The cut is made in the stem, and both parts of the extension are kept.
    EXPECT_TRUE(name.ends_with("nnn.tar.gz")) << name;
    EXPECT_TRUE(std::filesystem::exists(*filePath(file))) << "the file system takes the name";
    std::filesystem::path partial = *filePath(file);
    // += adds to the file name itself, where / would start a new path component.
    partial += DownloadFileName::partialSuffix;
    EXPECT_NO_THROW(std::filesystem::rename(*filePath(file), partial)) << "the name in progress fits too";
}

TEST_F(DownloadManagerTest, AFinishedFileIsMarkedWithItsOrigin) {
    URL file = fileURL(folder);
    auto download = start("f.zip", file);
    manager->downloadDidFinish(download.get());
    char value[256] = {};
    // Returns the length of the value, or a negative number on failure. The value has no closing
    // zero, which is why the comparison below passes the size along.
    ssize_t size = getxattr(filePath(file)->c_str(), "user.xdg.origin.url", value, sizeof value - 1);
    if (size < 0) {
        // A file system without user attributes: the failure is logged instead.
        ASSERT_EQ(logged.size(), 1u);
        EXPECT_EQ(logged[0].rfind("Quarantining f.zip failed: ", 0), 0u);
        return;
    }
    EXPECT_EQ(std::string(value, size), "https://a.test/f.zip");
}

}  // namespace
}  // namespace korvalin
