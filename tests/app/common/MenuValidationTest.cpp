/*
 * Checks which menu commands are enabled, and which titles they show, as the state of the browser
 * changes. Each test prepares a browser through the store fixture with open(), openPrivate() or
 * reseed(), changes its tabs, splits or Spaces, and asks for a validation of the result. The
 * helpers build a new validation on each call, so a check made after a change sees the new state.
 * Commands are named without the "win." prefix that the menu's detailed actions have.
 */
#include <gtest/gtest.h>

#include "common/MenuValidation.h"
#include "support/StoreFixture.h"
#include "window/MenuLabel.h"

namespace korvalin {
namespace {

using namespace korvalin::storetest;

class MenuValidationTest : public StoreTest {
protected:
    // Reads the fixture's current browser, so one has to be open already. Without an argument
    // there is no finder, which is what the tests not concerned with searching want.
    MenuValidation menu(std::optional<FinderSnapshot> finder = std::nullopt) const {
        return MenuValidation::of(*browser, finder);
    }
    // Two tabs joined into a split, which is then shown.
    UUID openSplit() {
        // Returns the id of the split rather than of one of its tabs; the pinned split cases hand
        // it straight to pinTab.
        UUID a = browser->openTab(url("https://a.example/"));
        UUID b = browser->openTab(url("https://b.example/"));
        return *browser->createSplit({a, b});
    }
};

TEST_F(MenuValidationTest, PinFollowsTheVisibleItem) {
    struct Case {
        const char* name;
        std::function<void(Browser&)> setUp;
        std::string title;
        bool enabled;
        // Has a default so that just the private cases at the end of the table need to name it.
        bool isPrivate = false;
    };
    const std::vector<Case> cases = {
        {"unpinned tab", [](Browser& b) { b.openTab(url("https://a.example/")); }, "Pin Tab", true},
        {"pinned tab", [](Browser& b) { b.pinTab(b.openTab(url("https://a.example/"))); }, "Unpin Tab", true},
        {"unpinned split", [this](Browser&) { openSplit(); }, "Pin Split", true},
        {"pinned split", [this](Browser& b) { b.pinTab(openSplit()); }, "Unpin Split", true},
        {"favorite",
         [](Browser& b) {
             // The favorite is shown explicitly, because the title and the enabled flag follow the
             // visible item.
             UUID tab = b.openTab(url("https://a.example/"));
             b.addToFavorites(tab);
             b.showTab(tab);
         },
         "Pin Tab", false},
        {"nothing", [](Browser&) {}, "Pin Tab", false},
        {"private tab", [](Browser& b) { b.openTab(url("https://a.example/")); }, "Pin Tab", false, true},
        {"private split", [this](Browser&) { openSplit(); }, "Pin Split", false, true},
    };
    for (const Case& c : cases) {
        if (c.isPrivate) {
            openPrivate();
        } else {
            reseed();
        }
        // Runs after the browser for this case is in place. The split cases ignore the argument
        // and reach the browser through the fixture, which is the same object.
        c.setUp(*browser);
        // The "nothing" case expects the same title and the same disabled command, so without this
        // check the favorite case could pass with no favorite on view. The name is wrapped in a
        // string because comparing two char pointers would compare addresses.
        if (std::string(c.name) == "favorite") {
            ASSERT_TRUE(browser->isFavorite(browser->visibleItem()->id()));
        }
        MenuValidation shown = menu();
        EXPECT_EQ(shown.pinTitle, c.title) << c.name;
        EXPECT_EQ(shown.isEnabled("toggle-pinned"), c.enabled) << c.name;
    }
}

TEST_F(MenuValidationTest, SplitCommandsNeedASplitAndSplittingNeedsATabThatIsNoFavorite) {
    open();
    EXPECT_FALSE(menu().isEnabled("split-with-new-tab"));  // nothing focused
    UUID tab = browser->openTab(url("https://a.example/"));
    for (const char* action : {"unsplit", "focus-pane-above", "focus-pane-below"})
        EXPECT_FALSE(menu().isEnabled(action)) << action;
    EXPECT_TRUE(menu().isEnabled("split-with-new-tab"));
    // The same tab could be split a moment ago; being a favorite is the one thing that changed.
    browser->addToFavorites(tab);
    browser->showTab(tab);
    EXPECT_FALSE(menu().isEnabled("split-with-new-tab"));

    // openSplit opens two tabs of its own and shows them joined, so the favorite no longer counts.
    // Splitting is offered again even though a split is already on view.
    openSplit();
    for (const char* action : {"unsplit", "focus-pane-above", "focus-pane-below", "split-with-new-tab"})
        EXPECT_TRUE(menu().isEnabled(action)) << action;
}

TEST_F(MenuValidationTest, ReminderTitleFollowsTheFocusedTabAndPrivateWindowsHaveNone) {
    open();
    // With no tab the title stays at its default, and the disabled state alone tells that there is
    // nothing to remind of.
    EXPECT_EQ(menu().reminderTitle, "Remind Me");
    EXPECT_FALSE(menu().isEnabled("toggle-reminder"));
    UUID tab = browser->openTab(url("https://a.example/"));
    EXPECT_EQ(menu().reminderTitle, "Remind Me");
    EXPECT_TRUE(menu().isEnabled("toggle-reminder"));
    browser->setReminder(tab);
    EXPECT_EQ(menu().reminderTitle, "Remove Reminder");

    openPrivate();
    browser->openTab(url("https://a.example/"));
    // Nothing changes between the checks that follow, so one validation serves them all.
    MenuValidation shown = menu();
    EXPECT_EQ(shown.reminderTitle, "Remind Me");
    for (const char* action : {"toggle-reminder", "new-space", "load-extension", "show-next-space",
                               "show-previous-space", "switch-to-space", "add-extension-from-chrome-web-store"})
        EXPECT_FALSE(shown.isEnabled(action)) << action;
    EXPECT_TRUE(shown.spaces.empty());
    // There the Space keys move between the panes of a split.
    openSplit();
    // Both were disabled just above, with a single private tab on view.
    EXPECT_TRUE(menu().isEnabled("show-next-space"));
    EXPECT_TRUE(menu().isEnabled("show-previous-space"));
}

TEST_F(MenuValidationTest, PageCommandsFollowTheFocusedTab) {
    open();
    for (const char* action : {"stop-loading", "zoom-in", "zoom-out", "print-page", "reset-zoom"})
        EXPECT_FALSE(menu().isEnabled(action)) << action;
    UUID tab = browser->openTab(url("https://a.example/"));
    // Opening a tab does not count as loading; the command waits for the progress report further
    // down.
    EXPECT_FALSE(menu().isEnabled("stop-loading"));
    EXPECT_FALSE(menu().isEnabled("reset-zoom"));  // at 100 %
    for (const char* action : {"zoom-in", "zoom-out", "print-page", "close-tab", "copy-url"})
        EXPECT_TRUE(menu().isEnabled(action)) << action;
    browser->tabLoadingDidChange(tab, 0.4);
    EXPECT_TRUE(menu().isEnabled("stop-loading"));
    // "reset-zoom" follows the zoom level itself: one step in enables it, and going back to 100 %
    // disables it again.
    browser->zoomIn(tab);
    EXPECT_TRUE(menu().isEnabled("reset-zoom"));
    browser->resetZoom(tab);
    EXPECT_FALSE(menu().isEnabled("reset-zoom"));
}

TEST_F(MenuValidationTest, TheFocusedTabsStorePageOffersItsExtensionByTheNameInItsTitle) {
    open();
    // Extension ids in the Chrome Web Store are 32 letters from a to p, so this one has a valid
    // form.
    const std::string id(32, 'c');
    const ChromeWebStore::Endpoints store{url("https://update.test/service/update2/crx"), {"store.test"}};
    // Stands in for menu(), which passes no endpoints; here "store.test" has to count as the
    // store's host.
    auto shown = [&] { return MenuValidation::of(*browser, std::nullopt, store); };
    EXPECT_FALSE(shown().isEnabled("add-extension-shown-in-focused-tab"));
    EXPECT_TRUE(shown().isEnabled("add-extension-from-chrome-web-store"));

    // Same path and same id as the store page below, so the host alone makes the difference.
    UUID tab = browser->openTab(url("https://elsewhere.test/detail/reader/" + id));
    EXPECT_FALSE(shown().isEnabled("add-extension-shown-in-focused-tab"));
    browser->tabDidNavigate(tab, url("https://store.test/detail/reader/" + id));
    EXPECT_TRUE(shown().isEnabled("add-extension-shown-in-focused-tab"));
    EXPECT_EQ(shown().addExtensionTitle, "Add This Extension");
    // Until a title arrives the command has a general name. From "Reader - Chrome Web Store" the
    // ending is dropped, and "Reader" is put in curly quotes.
    browser->tabTitleDidChange(tab, "Reader - Chrome Web Store");
    EXPECT_EQ(shown().addExtensionTitle, "Add \u201cReader\u201d");

    openPrivate();
    browser->openTab(url("https://store.test/detail/reader/" + id));
    EXPECT_FALSE(shown().isEnabled("add-extension-shown-in-focused-tab"));
}

TEST_F(MenuValidationTest, FindStepsNeedMatches) {
    open();
    browser->openTab(url("https://a.example/"));
    // From no finder at all, through a finder without a count and one with zero matches, to one
    // with three. The find bar needs just the finder, so it is enabled in the last three cases;
    // stepping needs a count above zero, so only in the last.
    const std::vector<std::pair<std::optional<FinderSnapshot>, bool>> cases = {
        {std::nullopt, false},
        {FinderSnapshot{std::nullopt}, false},
        {FinderSnapshot{0}, false},
        {FinderSnapshot{3}, true},
    };
    for (const auto& [finder, steps] : cases) {
        MenuValidation shown = menu(finder);
        EXPECT_EQ(shown.isEnabled("find-next"), steps);
        EXPECT_EQ(shown.isEnabled("find-previous"), steps);
        EXPECT_EQ(shown.isEnabled("show-find-bar"), finder.has_value());
        EXPECT_EQ(shown.isEnabled("use-selection-for-find"), finder.has_value());
    }
}

TEST_F(MenuValidationTest, RestoreNeedsAnArchivedItem) {
    open();
    UUID tab = browser->openTab(url("https://a.example/"));
    EXPECT_FALSE(menu().isEnabled("restore-last-archived-item"));
    browser->closeTab(tab);
    // Closing the tab has to archive it, or the check after this would say nothing about
    // restoring.
    ASSERT_FALSE(browser->archive().empty());
    EXPECT_TRUE(menu().isEnabled("restore-last-archived-item"));
}

TEST_F(MenuValidationTest, ListsTheSpacesWithTheActiveOneMarked) {
    open();
    ASSERT_EQ(browser->spaces().size(), 1u);
    // A copy, because the Spaces are edited and added to below while the old id, name and color
    // are still needed.
    const Space first = browser->spaces()[0];
    browser->editSpace(first.id, first.name, "🌿", first.color);
    browser->createSpace("Work", std::nullopt, SpaceColor::red, std::nullopt);
    browser->createSpace("Home_Lab", std::nullopt, SpaceColor::green, std::nullopt);
    ASSERT_EQ(browser->spaces().size(), 3u);
    // Position 1 is "Work", so tag 1 is the item marked active in the list below.
    browser->switchToSpace(browser->spaces()[1].id);

    EXPECT_EQ(menu().spaces, (std::vector<SpaceMenuItem>{{0, "🌿 " + first.name, false},
                                                         {1, "Work", true},
                                                         {2, "Home_Lab", false}}));
    EXPECT_TRUE(menu().isEnabled("switch-to-space"));
    // With three Spaces the valid tags are 0 to 2, and a tag on either side of that range gives no
    // item. Tag 8 is the one Alt+9 sends.
    for (int tag : {-1, 3, 8, 9}) EXPECT_EQ(MenuValidation::spaceItem(*browser, tag), std::nullopt) << tag;
    // GTK reads "_" as a mnemonic mark.
    EXPECT_EQ(menuLabel("Home_Lab"), "Home__Lab");
    // Each underscore is doubled by itself, so two become four.
    EXPECT_EQ(menuLabel("__"), "____");
}

}  // namespace
}  // namespace korvalin
