/*
 * Checks a preferences store kept in an INI file: values are written through at once, read back by
 * type, and kept in memory when the disk refuses them. The tests work in temporary folders and
 * judge the file by opening a second store on the same path. The damaged-file test also passes a
 * logger and a fixed clock, because the name of the kept copy is built from the time.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include "base/FileURL.h"
#include "platform/UserDefaults.h"
#include "support/TempFolder.h"

namespace korvalin {
namespace {

using apptest::TempFolder;

TEST(UserDefaults, EveryWriteIsInTheFileAtOnce) {
    TempFolder folder;
    // The folders in this path do not exist yet, so the first write has to create them.
    std::filesystem::path file = folder / "config/io.korvalin.Browser/preferences.ini";
    {
        UserDefaults defaults(file);
        EXPECT_TRUE(defaults.setDouble("unloadDelay", 300.25));
        EXPECT_TRUE(defaults.setBool("confirmedMoveAcrossProfiles", true));
        EXPECT_TRUE(defaults.setString("name", "a = b # not a comment"));
        EXPECT_TRUE(defaults.setURL("downloadsFolder", fileURL(folder / "My Downloads")));
        EXPECT_TRUE(defaults.setString("gone", "x"));
        EXPECT_TRUE(defaults.remove("gone"));
    }
    // A second store on the same path sees what reached the file, not what the first one held in
    // memory.
    UserDefaults reread(file);
    EXPECT_EQ(reread.doubleValue("unloadDelay"), 300.25);
    EXPECT_EQ(reread.boolValue("confirmedMoveAcrossProfiles"), true);
    EXPECT_EQ(reread.stringValue("name"), "a = b # not a comment");
    EXPECT_EQ(reread.urlValue("downloadsFolder"), fileURL(folder / "My Downloads"));
    EXPECT_EQ(reread.stringValue("gone"), std::nullopt);
}

TEST(UserDefaults, MissingOrBrokenFileReadsAsEmptyAndIsReplacedOnWrite) {
    TempFolder folder;
    std::vector<std::string> logged;
    Logger logger([&](LogLevel, std::string_view category, std::string_view message) {
        logged.push_back(std::string(category) + ": " + std::string(message));
    });
    const Clock now = [] { return *Date::fromDatabaseText("2026-03-04 05:06:07"); };
    UserDefaults missing(folder / "none.ini", logger, now);
    EXPECT_EQ(missing.doubleValue("unloadDelay"), std::nullopt);
    EXPECT_EQ(missing.boolValue("confirmedMoveAcrossProfiles"), std::nullopt);
    // A file that does not exist is the normal first start, so it is not logged as damage.
    EXPECT_TRUE(logged.empty());

    // A damaged file is kept beside the fresh one, and the log says where.
    const std::string damage = "\x01\x02 no groups here\n[[[\n";
    // The clock stands still, so both rounds want the same name for the kept copy. The first
    // round's copy is still in the folder, and the second must get the ending -2 instead of
    // overwriting it.
    for (std::string kept : {"broken.ini.damaged-20260304-050607", "broken.ini.damaged-20260304-050607-2"}) {
        SCOPED_TRACE(kept);
        logged.clear();
        std::filesystem::path broken = folder.write("broken.ini", damage);
        UserDefaults defaults(broken, logger, now);
        EXPECT_EQ(defaults.stringValue("anything"), std::nullopt);
        EXPECT_TRUE(defaults.setDouble("reminderDelay", 60));
        // A new store on the path proves that the fresh file took the damaged one's place and can
        // be read.
        EXPECT_EQ(UserDefaults(broken, logger, now).doubleValue("reminderDelay"), 60);
        std::ifstream keptFile(folder / kept, std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(keptFile), {}), damage);
        // Two stores were opened on the path in this round, but the second found a readable file
        // and added no message.
        ASSERT_EQ(logged.size(), 1u);
        EXPECT_NE(logged[0].find("Preferences: The preferences could not be read"), std::string::npos) << logged[0];
        // The space after the name matters: without it, the first round's name would also match a
        // message naming the copy that ends in -2.
        EXPECT_NE(logged[0].find("moved to " + kept + " "), std::string::npos) << logged[0];
    }
}

TEST(UserDefaults, ValuesOfAnotherTypeReadAsNone) {
    TempFolder folder;
    std::filesystem::path file = folder.write("preferences.ini",
                                              "[Preferences]\n"
                                              "integer=300\n"
                                              "text=five minutes\n"
                                              "trailing=12abc\n"
                                              "empty=\n"
                                              "yes=true\n"
                                              "notAURL=just some text\n");
    UserDefaults defaults(file);
    // A whole number is a valid double, whereas 12abc below is refused as a whole and not read as
    // 12.
    EXPECT_EQ(defaults.doubleValue("integer"), 300);
    EXPECT_EQ(defaults.doubleValue("text"), std::nullopt);
    EXPECT_EQ(defaults.doubleValue("trailing"), std::nullopt);
    EXPECT_EQ(defaults.doubleValue("empty"), std::nullopt);
    EXPECT_EQ(defaults.boolValue("text"), std::nullopt);
    EXPECT_EQ(defaults.boolValue("yes"), true);
    EXPECT_EQ(defaults.urlValue("notAURL"), std::nullopt);
}

TEST(UserDefaults, AFailedWriteKeepsTheValueInMemory) {
    TempFolder folder;
    // A plain file takes the place of the parent folder, so the folder cannot be created and the
    // write has to fail.
    folder.write("occupied", "a file where a folder should be");
    UserDefaults defaults(folder / "occupied/preferences.ini");
    EXPECT_FALSE(defaults.setDouble("unloadDelay", 120));
    EXPECT_EQ(defaults.doubleValue("unloadDelay"), 120);
}

}  // namespace
}  // namespace korvalin
