/*
 * Opens the main store at several paths and checks the two possible results: a browser with no
 * failure, or no browser and the text of an alert. The paths lie in a temporary folder, where the
 * second test first places files that make opening fail.
 */
#include <gtest/gtest.h>

#include "shell/MainStoreOpening.h"
#include "store/Browser.h"
#include "support/TempFolder.h"

namespace korvalin {
namespace {

using apptest::TempFolder;

TEST(MainStoreOpening, OpensTheStoreAndMakesTheDatabaseFolder) {
    TempFolder folder;
    MainStoreOpening opening = MainStoreOpening::open(folder / "data/io.korvalin.Browser/app.sqlite", systemClock());
    ASSERT_NE(opening.browser, nullptr);
    EXPECT_EQ(opening.failure, std::nullopt);
    EXPECT_TRUE(std::filesystem::exists(folder / "data/io.korvalin.Browser/app.sqlite"));
}

TEST(MainStoreOpening, AStoreThatCannotBeOpenedGivesTheAlertAndExitStatusOne) {
    TempFolder folder;
    // Two ways to fail: "occupied" is a plain file, so no folder can be made there, and "garbage"
    // holds a file whose bytes are not an SQLite database.
    folder.write("occupied", "a file where the data folder should be");
    folder.write("garbage/app.sqlite", std::string(4096, 'x'));
    for (const char* database : {"occupied/app.sqlite", "garbage/app.sqlite"}) {
        SCOPED_TRACE(database);
        MainStoreOpening opening = MainStoreOpening::open(folder / database, systemClock(), Logger(nullptr));
        EXPECT_EQ(opening.browser, nullptr);
        ASSERT_TRUE(opening.failure.has_value());
        EXPECT_EQ(opening.failure->message, "Korvalin can't open its saved Tabs");
        // The file is named, with the reason after it.
        EXPECT_TRUE(opening.failure->informativeText.starts_with("\u201C" + (folder / database).string() + "\u201D: "))
            << opening.failure->informativeText;
        // The quotes take three UTF-8 bytes each, and the colon and space two, so passing this
        // check needs at least three bytes of reason.
        EXPECT_GT(opening.failure->informativeText.size(), (folder / database).string().size() + 10);
        EXPECT_EQ(opening.failure->buttons, std::vector<std::string>{"OK"});
    }
    EXPECT_EQ(MainStoreOpening::failureExitStatus, 1);
}

}  // namespace
}  // namespace korvalin
