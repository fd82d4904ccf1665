#include <gtest/gtest.h>

#include <cmath>

#include "base/FileURL.h"
#include "platform/UserDefaults.h"
#include "support/TempFolder.h"

namespace korvalin {
namespace {

using apptest::TempFolder;

TEST(UserDefaults, EveryWriteIsInTheFileAtOnce) {
    TempFolder folder;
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
    UserDefaults reread(file);
    EXPECT_EQ(reread.doubleValue("unloadDelay"), 300.25);
    EXPECT_EQ(reread.boolValue("confirmedMoveAcrossProfiles"), true);
    EXPECT_EQ(reread.stringValue("name"), "a = b # not a comment");
    EXPECT_EQ(reread.urlValue("downloadsFolder"), fileURL(folder / "My Downloads"));
    EXPECT_EQ(reread.stringValue("gone"), std::nullopt);
}

TEST(UserDefaults, MissingOrBrokenFileReadsAsEmptyAndIsReplacedOnWrite) {
    TempFolder folder;
    UserDefaults missing(folder / "none.ini");
    EXPECT_EQ(missing.doubleValue("unloadDelay"), std::nullopt);
    EXPECT_EQ(missing.boolValue("confirmedMoveAcrossProfiles"), std::nullopt);

    std::filesystem::path broken = folder.write("broken.ini", "\x01\x02 no groups here\n[[[\n");
    UserDefaults defaults(broken);
    EXPECT_EQ(defaults.stringValue("anything"), std::nullopt);
    EXPECT_TRUE(defaults.setDouble("reminderDelay", 60));
    EXPECT_EQ(UserDefaults(broken).doubleValue("reminderDelay"), 60);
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
    folder.write("occupied", "a file where a folder should be");
    UserDefaults defaults(folder / "occupied/preferences.ini");
    EXPECT_FALSE(defaults.setDouble("unloadDelay", 120));
    EXPECT_EQ(defaults.doubleValue("unloadDelay"), 120);
}

}  // namespace
}  // namespace korvalin
