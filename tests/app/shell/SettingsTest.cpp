/*
 * Drives the settings choices against a real Browser, Downloads and UserDefaults in a temporary
 * folder, then checks the wording that goes with them. A choice is an index: choosing one sets the
 * matching value on the live object and, for delays and the downloads folder, in the preferences
 * file. The archive period takes another path and lands on the active Space. Tests reopen the
 * preferences file to see what was stored. The SettingsRules tests need no fixture, as they
 * compare returned texts and flags.
 */
#include <gtest/gtest.h>

#include "base/FileURL.h"
#include "downloads/Downloads.h"
#include "platform/UserDefaults.h"
#include "shell/SettingsChoices.h"
#include "shell/SettingsRules.h"
#include "store/Browser.h"
#include "support/TempFolder.h"

namespace korvalin {
namespace {

using apptest::TempFolder;

// Members are built in the order they stand, so the folder must come first and the choices, which
// take the other three, last. Destruction runs in reverse, leaving the folder until its users are
// gone.
struct SettingsFixture {
    TempFolder folder;
    std::unique_ptr<Browser> browser = Browser::open(folder / "app.sqlite");
    Downloads downloads{fileURL(folder / "Downloads")};
    UserDefaults defaults{folder / "preferences.ini"};
    SettingsChoices choices{*browser, downloads, defaults};
};

TEST(SettingsChoices, AValueOutsideTheTableSelectsNothingUntilChosen) {
    SettingsFixture settings;
    // The offered delays nearest to 1000 seconds are 15 minutes (900) and 30 minutes (1800). No
    // rounding takes place, so the choice is empty.
    settings.browser->setUnloadDelay(1000);
    EXPECT_EQ(settings.choices.unloadDelayChoice(), std::nullopt);

    settings.choices.chooseUnloadDelay(1);  // 15 minutes

    EXPECT_EQ(settings.browser->unloadDelay(), 900);
    EXPECT_EQ(settings.choices.unloadDelayChoice(), 1u);
    // A second UserDefaults on the same path shows that the value went beyond the instance the
    // choices use.
    EXPECT_EQ(UserDefaults(settings.folder / "preferences.ini").doubleValue("unloadDelay"), 900);
}

TEST(SettingsChoices, OnlyAChangedDelayIsWrittenAndTheArchivePeriodIsNoPreference) {
    SettingsFixture settings;
    // Showing the current values chooses them again: nothing is written.
    settings.choices.chooseUnloadDelay(*settings.choices.unloadDelayChoice());
    // Dereferencing works only because the starting value is in the table; an empty optional here
    // would be undefined behaviour.
    settings.choices.chooseReminderDelay(*settings.choices.reminderDelayChoice());
    settings.choices.chooseArchivePeriod(*settings.choices.archivePeriodChoice());
    EXPECT_FALSE(std::filesystem::exists(settings.folder / "preferences.ini"));

    settings.choices.chooseArchivePeriod(1);  // 1 day
    // One day is 24 × 3600 = 86400 seconds, kept on the Space.
    EXPECT_EQ(settings.browser->activeSpace().archivePeriod, 86400);
    EXPECT_FALSE(std::filesystem::exists(settings.folder / "preferences.ini"));

    settings.choices.chooseReminderDelay(0);  // 10 minutes
    UserDefaults stored(settings.folder / "preferences.ini");
    EXPECT_EQ(stored.doubleValue("reminderDelay"), 600);
    // Storing one delay must not store the other along with it, so the untouched key stays absent.
    EXPECT_EQ(stored.doubleValue("unloadDelay"), std::nullopt);
    EXPECT_EQ(settings.browser->reminderDelay(), 600);
}

TEST(SettingsChoices, TheArchivePeriodFollowsTheActiveSpace) {
    SettingsFixture settings;
    const UUID first = settings.browser->activeSpace().id;
    // Index 0 is 12 hours. It must stay with the first Space: the second reads 3, and switching
    // back reads 0 again.
    settings.choices.chooseArchivePeriod(0);
    const UUID second = settings.browser->createSpace("Second", std::nullopt, SpaceColor::red, std::nullopt);
    settings.browser->switchToSpace(second);
    EXPECT_EQ(settings.choices.archivePeriodChoice(), 3u);  // a new Space's 30 days
    settings.browser->switchToSpace(first);
    EXPECT_EQ(settings.choices.archivePeriodChoice(), 0u);
}

TEST(SettingsChoices, AChosenDownloadsFolderIsKeptAndStored) {
    SettingsFixture settings;
    const URL chosen = fileURL(settings.folder / "Elsewhere");
    settings.choices.chooseDownloadsFolder(chosen);
    EXPECT_EQ(settings.downloads.chosenFolder(), chosen);
    EXPECT_EQ(UserDefaults(settings.folder / "preferences.ini").urlValue("downloadsFolder"), chosen);
}

TEST(SettingsRules, LabelsReadAsDurations) {
    using Units = DurationFormatter::Units;
    EXPECT_EQ(SettingsRules::labels(SettingsRules::unloadDelays(), Units::hoursAndMinutes),
              (std::vector<std::string>{"5 minutes", "15 minutes", "30 minutes", "1 hour", "2 hours", "4 hours"}));
    EXPECT_EQ(SettingsRules::labels(SettingsRules::reminderDelays(), Units::hoursAndMinutes),
              (std::vector<std::string>{"10 minutes", "15 minutes", "30 minutes", "1 hour"}));
    // With daysAndHours, 24 hours read as "1 day", while 12 hours, less than a day, stay in hours.
    EXPECT_EQ(SettingsRules::labels(SettingsRules::archivePeriods(), Units::daysAndHours),
              (std::vector<std::string>{"12 hours", "1 day", "7 days", "30 days", "90 days"}));
}

TEST(SettingsRules, ProfileCaptionsAndTooltips) {
    Space work{.name = "Work"}, home{.name = "Home"};
    // The last field marks the default Profile, which puts "Default Profile · " before the caption
    // whether or not a Space uses it.
    const Profile plain{UUID::random(), "Side", false}, standard{UUID::random(), "Default", true};
    EXPECT_EQ(SettingsRules::profileCaption(plain, {work, home}), "Used by Work, Home");
    EXPECT_EQ(SettingsRules::profileCaption(plain, {}), "No Space uses it");
    EXPECT_EQ(SettingsRules::profileCaption(standard, {work}), "Default Profile · Used by Work");
    EXPECT_EQ(SettingsRules::profileCaption(standard, {}), "Default Profile · No Space uses it");
    EXPECT_EQ(SettingsRules::deleteTooltip(true), "Delete this Profile and its data");
    EXPECT_EQ(SettingsRules::deleteTooltip(false), "Spaces still use it");
    const AlertText alert = SettingsRules::deleteAlert(plain);
    EXPECT_EQ(alert.message, "Delete the Profile “Side”?");
    EXPECT_EQ(alert.buttons, (std::vector<std::string>{"Delete Profile", "Cancel"}));
}

TEST(SettingsRules, DefaultBrowserRowSentences) {
    // The sentence takes its name from the second field, "Aardvark", not from the desktop file's
    // ID.
    const DefaultBrowser::Status other = DefaultBrowser::Other{{"a.desktop", "Aardvark", ""}};
    EXPECT_EQ(SettingsRules::defaultBrowserText(DefaultBrowser::Korvalin{}), "Korvalin is your default browser");
    EXPECT_EQ(SettingsRules::defaultBrowserText(other), "Aardvark is your default browser");
    EXPECT_EQ(SettingsRules::defaultBrowserText(DefaultBrowser::None{}), "No browser is your default");
    EXPECT_FALSE(SettingsRules::offersMakeDefault(DefaultBrowser::Korvalin{}));
    EXPECT_TRUE(SettingsRules::offersMakeDefault(other));
    EXPECT_TRUE(SettingsRules::offersMakeDefault(DefaultBrowser::None{}));
}

}  // namespace
}  // namespace korvalin
