/*
 * Runs FillingBar through loads, jumps and endings on a clock the tests move by hand. A progress
 * value shows the bar or moves it, and an absent value ends the load: the bar fills up, then
 * fades. Each step sets the time and then ticks the bar, so results don't depend on real time.
 */
#include <gtest/gtest.h>

#include "sidebar/FillingBar.h"

namespace korvalin {
namespace {

class FillingBarTest : public ::testing::Test {
protected:
    // The lambda captures the fixture and reads now on each call, so changing now moves time for
    // bars that already exist.
    AnimationClock clock() {
        return [this] { return now; };
    }
    // Moves the clock and runs the frame's completions.
    void at(double seconds, FillingBar& bar) {
        // Time has to move before the tick, or the tick would still work with the previous moment.
        now = seconds;
        bar.tick();
    }
    double now = 100;
};

TEST_F(FillingBarTest, ABarMadeForALoadingTabShowsAtOnce) {
    FillingBar loading(0.3, clock());
    EXPECT_DOUBLE_EQ(loading.shownProgress(), 0.3);
    EXPECT_DOUBLE_EQ(loading.opacity(), 1);
    EXPECT_FALSE(loading.isAnimating());

    FillingBar complete(1.0, clock());
    // A load already at 1.0 starts as a visible but empty bar, not a full one.
    EXPECT_DOUBLE_EQ(complete.shownProgress(), 0);
    EXPECT_DOUBLE_EQ(complete.opacity(), 1);

    FillingBar idle(std::nullopt, clock());
    EXPECT_DOUBLE_EQ(idle.opacity(), 0);
    EXPECT_FALSE(idle.isLoading());
}

TEST_F(FillingBarTest, ALoadShowsAtOnceThenGrowsSmoothly) {
    FillingBar bar(std::nullopt, clock());
    bar.progressDidChange(0.1);
    EXPECT_DOUBLE_EQ(bar.shownProgress(), 0.1);
    EXPECT_DOUBLE_EQ(bar.opacity(), 1);

    bar.progressDidChange(0.5);
    // Growth takes 0.2 seconds: at 100.1 the bar is still between 0.1 and 0.5, at 100.2 it has
    // arrived.
    at(100.1, bar);
    EXPECT_GT(bar.shownProgress(), 0.1);
    EXPECT_LT(bar.shownProgress(), 0.5);
    at(100.2, bar);
    EXPECT_DOUBLE_EQ(bar.shownProgress(), 0.5);
    EXPECT_FALSE(bar.isAnimating());
}

TEST_F(FillingBarTest, AFirstValueOfOneWhileHiddenShowsAnEmptyBar) {
    FillingBar bar(std::nullopt, clock());
    bar.progressDidChange(1.0);
    EXPECT_DOUBLE_EQ(bar.shownProgress(), 0);
    EXPECT_DOUBLE_EQ(bar.opacity(), 1);
}

TEST_F(FillingBarTest, ProgressGoingBackJumpsWithoutAnimation) {
    FillingBar bar(0.8, clock());
    bar.progressDidChange(0.2);
    EXPECT_DOUBLE_EQ(bar.shownProgress(), 0.2);
    EXPECT_FALSE(bar.isAnimating());
}

TEST_F(FillingBarTest, FinishingRunsToTheEndThenFadesOut) {
    FillingBar bar(0.4, clock());
    bar.progressDidChange(std::nullopt);
    at(100.1, bar);
    EXPECT_GT(bar.shownProgress(), 0.4);
    EXPECT_DOUBLE_EQ(bar.opacity(), 1);
    at(100.2, bar);
    EXPECT_DOUBLE_EQ(bar.shownProgress(), 1);
    // The fill has ended at 100.2 and the fade follows, so the bar still animates. At 100.35 it is
    // partly faded, and at 100.5 it is gone.
    EXPECT_TRUE(bar.isAnimating());
    at(100.35, bar);
    EXPECT_GT(bar.opacity(), 0);
    EXPECT_LT(bar.opacity(), 1);
    at(100.5, bar);
    EXPECT_DOUBLE_EQ(bar.opacity(), 0);
    EXPECT_FALSE(bar.isAnimating());

    // Hidden at the full width: the next load starts over from its value.
    bar.progressDidChange(0.1);
    EXPECT_DOUBLE_EQ(bar.shownProgress(), 0.1);
    EXPECT_DOUBLE_EQ(bar.opacity(), 1);
}

TEST_F(FillingBarTest, ALoadBeginningBeforeTheFillEndsCancelsTheFade) {
    FillingBar bar(0.6, clock());
    bar.progressDidChange(std::nullopt);
    at(100.1, bar);
    bar.progressDidChange(0.3);
    EXPECT_DOUBLE_EQ(bar.shownProgress(), 0.3);
    at(100.25, bar);
    // The old fill would have ended at 100.2 and its fade by 100.5. Ticking past both shows that
    // neither touches the new load.
    at(101, bar);
    EXPECT_DOUBLE_EQ(bar.opacity(), 1);
    EXPECT_DOUBLE_EQ(bar.shownProgress(), 0.3);
}

}  // namespace
}  // namespace korvalin
