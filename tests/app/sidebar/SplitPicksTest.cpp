/*
 * Follows the tabs picked by Ctrl-click in the sidebar until they are joined into a split. Clicks
 * go to SplitPicks together with the store, which tells it what is visible and which tabs still
 * exist. A plain click shows a tab and drops the picks; a Ctrl-click toggles one and leaves the
 * visible item alone.
 */
#include <gtest/gtest.h>

#include "sidebar/SplitPicks.h"
#include "support/StoreFixture.h"

namespace korvalin::storetest {
namespace {

class SplitPicksTest : public StoreTest {
protected:
    void SetUp() override {
        Browser& store = open();
        // Opened newest first: c is visible.
        a = store.openTab(url("https://a.example/"));
        b = store.openTab(url("https://b.example/"));
        c = store.openTab(url("https://c.example/"));
    }
    std::optional<UUID> visibleID() const {
        auto item = browser->visibleItem();
        return item ? std::optional(item->id()) : std::nullopt;
    }
    UUID a, b, c;
    SplitPicks picks;
};

TEST_F(SplitPicksTest, PlainClickEmptiesThePicksAndShowsTheTab) {
    picks.click(a, true, *browser);
    picks.click(b, false, *browser);
    EXPECT_TRUE(picks.empty());
    EXPECT_EQ(visibleID(), b);
}

TEST_F(SplitPicksTest, CtrlClickSeedsWithTheVisibleLoneTabAndShowsNothing) {
    // The second argument says whether Ctrl is held. The first such click also picks the visible
    // tab c, so a and c make 2.
    picks.click(a, true, *browser);
    EXPECT_TRUE(picks.contains(a));
    EXPECT_TRUE(picks.contains(c));
    EXPECT_EQ(visibleID(), c);
    EXPECT_EQ(picks.splitCount(a, *browser), 2);
    EXPECT_EQ(picks.splitCount(c, *browser), 2);
    EXPECT_EQ(picks.splitCount(b, *browser), std::nullopt);

    picks.click(b, true, *browser);
    EXPECT_EQ(picks.splitCount(b, *browser), 3);
    picks.click(b, true, *browser);
    EXPECT_EQ(picks.splitCount(b, *browser), std::nullopt);
}

TEST_F(SplitPicksTest, CtrlClickOnTheVisibleTabSeedsAndTogglesItOff) {
    // Seeding picks c first, then the click toggles the same tab off, which leaves nothing.
    picks.click(c, true, *browser);
    EXPECT_TRUE(picks.empty());
}

TEST_F(SplitPicksTest, AVisibleSplitDoesNotSeedThePicks) {
    browser->createSplit({b, c});
    picks.click(a, true, *browser);
    EXPECT_TRUE(picks.contains(a));
    // Only a is picked here, and one tab is too few for a split, so there is no count.
    EXPECT_EQ(picks.splitCount(a, *browser), std::nullopt);
}

TEST_F(SplitPicksTest, FavoritesNeitherSeedNorCount) {
    browser->addToFavorites(c);
    browser->showTab(c);
    picks.click(a, true, *browser);
    EXPECT_FALSE(picks.contains(c));
    picks.click(c, true, *browser);
    EXPECT_EQ(picks.splitCount(a, *browser), std::nullopt);
    EXPECT_EQ(picks.splitCount(c, *browser), std::nullopt);
}

TEST_F(SplitPicksTest, PicksThatAreGoneStopCounting) {
    picks.click(a, true, *browser);
    picks.click(b, true, *browser);
    // Three tabs are picked: c as the seed, then a and b. Closing c leaves 2, and closing b leaves
    // one, which has no count.
    browser->closeTab(c);
    EXPECT_EQ(picks.splitCount(a, *browser), 2);
    browser->closeTab(b);
    EXPECT_EQ(picks.splitCount(a, *browser), std::nullopt);
}

TEST_F(SplitPicksTest, SplittingJoinsThePicksAndEmptiesThem) {
    picks.click(a, true, *browser);
    picks.click(b, true, *browser);
    picks.split(*browser);
    EXPECT_TRUE(picks.empty());
    auto visible = browser->visibleItem();
    // A fatal assertion is needed, because the next line dereferences visible.
    ASSERT_TRUE(visible && visible->asSplit());
    EXPECT_EQ(visible->tabs().size(), 3u);
}

}  // namespace
}  // namespace korvalin::storetest
