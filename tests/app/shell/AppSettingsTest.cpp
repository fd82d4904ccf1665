/*
 * Checks how stored preferences reach a Browser and how the downloads folder is read back. Each
 * restore case writes its own preferences file and opens a new store in its own temporary folder,
 * so no value carries over between cases. The second test sets and reads the folder through one
 * UserDefaults.
 */
#include <gtest/gtest.h>

#include "base/FileURL.h"
#include "platform/UserDefaults.h"
#include "shell/AppSettings.h"
#include "store/Browser.h"
#include "support/TempFolder.h"

namespace korvalin {
namespace {

using apptest::TempFolder;

struct RestoreCase {
    std::string stored;  // the lines of the preferences group
    double unloadDelay;
    double reminderDelay;
};

TEST(AppSettings, RestoreTakesOnlyFinitePositiveDelays) {
    // Each delay is judged alone: with only unloadDelay=300 stored, the reminder delay stays at
    // 900. 1e400 is beyond the range of a double, so it leaves 1800 in place just as nan does.
    const RestoreCase cases[] = {
        {"", 1800, 900},
        {"unloadDelay=300\n", 300, 900},
        {"unloadDelay=300.5\nreminderDelay=60\n", 300.5, 60},
        {"reminderDelay=soon\n", 1800, 900},
        {"unloadDelay=0\nreminderDelay=-60\n", 1800, 900},
        {"unloadDelay=nan\nreminderDelay=inf\n", 1800, 900},
        {"unloadDelay=1e400\n", 1800, 900},
    };
    for (const RestoreCase& c : cases) {
        SCOPED_TRACE(c.stored);
        TempFolder folder;
        UserDefaults defaults(folder.write("preferences.ini", "[Preferences]\n" + c.stored));
        std::unique_ptr<Browser> browser = Browser::open(folder / "app.sqlite");
        AppSettings::restore(*browser, defaults);
        EXPECT_EQ(browser->unloadDelay(), c.unloadDelay);
        EXPECT_EQ(browser->reminderDelay(), c.reminderDelay);
    }
}

TEST(AppSettings, DownloadsFolderIsTheStoredOneEvenWhenItIsGone) {
    TempFolder folder;
    UserDefaults defaults(folder / "preferences.ini");
    EXPECT_EQ(AppSettings::downloadsFolder(defaults), std::nullopt);

    std::filesystem::create_directories(folder / "Downloads");
    defaults.setURL(AppSettings::downloadsFolderKey, fileURL(folder / "Downloads"));
    std::filesystem::remove(folder / "Downloads");
    EXPECT_EQ(AppSettings::downloadsFolder(defaults), fileURL(folder / "Downloads"));
}

}  // namespace
}  // namespace korvalin
