/*
 * Compares the context menus of tabs, splits and Favorites, entry by entry, with the titles
 * expected for each state, and checks which fill a tab row gets. The menu functions return plain
 * lists of entries, so no widget is needed. Titles are flattened to strings for comparison, and
 * one test looks at the actions behind them. Pinned state, distance from the home URL, reminders
 * and private windows decide which entries appear.
 */
#include <gtest/gtest.h>

#include "sidebar/RowMenu.h"
#include "support/ModelFixtures.h"

namespace korvalin {
namespace {

using namespace korvalin::fixtures;

std::vector<std::string> titles(const RowMenu& menu) {
    std::vector<std::string> result;
    // An entry without an action is a separator and becomes "---", whatever its title holds.
    for (const RowMenuEntry& entry : menu) result.push_back(entry.action ? entry.title : "---");
    return result;
}

TEST(TabRowMenu, OffersTheEntriesThatApplyToTheRow) {
    Tab home = makePinnedTab("https://mail.example/");
    Tab away = home;
    // Only the current URL changes. The home URL stays as makePinnedTab set it, which is what
    // brings in "Reset to Home URL".
    away.url = url("https://mail.example/inbox/42");
    struct Case {
        const char* name;
        Tab tab;
        std::optional<int> splitCount;
        bool hasReminder;
        bool isPrivate;
        std::vector<std::string> expected;
    };
    // A split count puts the split entry and a separator on top, and the count includes the row's
    // own tab. Private windows drop pinning, Favorites and reminders but keep the separator, so an
    // unpinned tab's menu there begins with "---".
    const std::vector<Case> cases{
        {"unpinned tab",
         makeTab(),
         std::nullopt,
         false,
         false,
         {"Pin Tab", "Add to Favorites", "Remind Me", "---", "Close Tab"}},
        {"pinned tab at home with a reminder",
         home,
         std::nullopt,
         true,
         false,
         {"Unpin Tab", "Add to Favorites", "Remove Reminder", "---", "Unload Tab"}},
        {"pinned tab away from home",
         away,
         std::nullopt,
         false,
         false,
         {"Unpin Tab", "Add to Favorites", "Remind Me", "Reset to Home URL", "---", "Unload Tab"}},
        {"picked with two others",
         makeTab(),
         3,
         false,
         false,
         {"Split 3 Tabs", "---", "Pin Tab", "Add to Favorites", "Remind Me", "---", "Close Tab"}},
        {"private window, away from home", away, std::nullopt, false, true, {"Reset to Home URL", "---", "Unload Tab"}},
        {"private window", makeTab(), std::nullopt, false, true, {"---", "Close Tab"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(titles(tabRowMenu(c.tab, c.splitCount, c.hasReminder, c.isPrivate)), c.expected) << c.name;
}

TEST(TabRowMenu, EachEntryRunsItsAction) {
    Tab away = makePinnedTab("https://a.example/");
    away.url = url("https://a.example/b");
    RowMenu menu = tabRowMenu(away, 2, false, false);
    std::vector<std::optional<RowAction>> actions;
    for (const RowMenuEntry& entry : menu) actions.push_back(entry.action);
    // The last entry runs close although a pinned tab's menu titles it "Unload Tab": the title
    // depends on the pinned state, the action does not. The two nullopt values are the separators.
    EXPECT_EQ(actions, (std::vector<std::optional<RowAction>>{RowAction::split, std::nullopt, RowAction::togglePinned,
                                                              RowAction::addToFavorites, RowAction::toggleReminder,
                                                              RowAction::resetToHome, std::nullopt, RowAction::close}));
}

TEST(SplitRowMenu, SplitAndMemberMenus) {
    // The first argument is the pinned state, which turns Pin into Unpin and Close into Unload.
    // The second is the private window, which removes the pin entry.
    EXPECT_EQ(titles(splitMenu(true, false)),
              (std::vector<std::string>{"Unpin Split", "Unsplit", "---", "Unload Split"}));
    EXPECT_EQ(titles(splitMenu(false, false)),
              (std::vector<std::string>{"Pin Split", "Unsplit", "---", "Close Split"}));
    EXPECT_EQ(titles(splitMenu(false, true)), (std::vector<std::string>{"Unsplit", "---", "Close Split"}));
    // The arguments are reminder, pinned and private, in that order. The member's reminder entry
    // comes first, followed by the same entries as the split's own menu.
    EXPECT_EQ(titles(splitMemberMenu(false, false, false)),
              (std::vector<std::string>{"Remind Me", "---", "Pin Split", "Unsplit", "---", "Close Split"}));
    EXPECT_EQ(titles(splitMemberMenu(true, true, false)),
              (std::vector<std::string>{"Remove Reminder", "---", "Unpin Split", "Unsplit", "---", "Unload Split"}));
    // A reminder is set, yet the private window leaves out its entry and the separator after it.
    EXPECT_EQ(titles(splitMemberMenu(true, false, true)), (std::vector<std::string>{"Unsplit", "---", "Close Split"}));
}

TEST(TabRowFill, FirstMatchingConditionWins) {
    struct Case {
        bool picked, visible, hovered, due;
        TabRowFill expected;
    };
    // Each row switches off the strongest condition left, which fixes the order as picked,
    // visible, hovered, reminder due. With none set the fill is clear.
    const std::vector<Case> cases{
        {true, true, true, true, TabRowFill::picked},    {false, true, true, true, TabRowFill::visible},
        {false, false, true, true, TabRowFill::hovered}, {false, false, false, true, TabRowFill::reminderDue},
        {false, false, false, false, TabRowFill::clear},
    };
    for (const Case& c : cases)
        EXPECT_EQ(tabRowFill(c.picked, c.visible, c.hovered, c.due), c.expected)
            << c.picked << c.visible << c.hovered << c.due;
}

TEST(FavoriteTileMenu, NeverOffersClosingAndResetsOnlyAwayFromHome) {
    Tab home = makePinnedTab("https://mail.example/");
    Tab away = home;
    away.url = url("https://mail.example/inbox/42");
    EXPECT_EQ(titles(favoriteTileMenu(home, false)),
              (std::vector<std::string>{"Remove from Favorites", "Remind Me", "---", "Unload Tab"}));
    // For a Favorite the reset entry comes first, unlike in a tab row's menu, where it follows the
    // reminder.
    EXPECT_EQ(titles(favoriteTileMenu(away, true)), (std::vector<std::string>{"Reset to Home URL",
                                                                              "Remove from Favorites",
                                                                              "Remove Reminder", "---", "Unload Tab"}));
}

}  // namespace
}  // namespace korvalin
