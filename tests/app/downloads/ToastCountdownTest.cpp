/*
 * Checks a toast's countdown against a clock that the test moves by hand: the wait runs out four
 * seconds after construction, hovering suspends it, and leaving starts the full four seconds
 * again.
 */
#include <gtest/gtest.h>

#include "downloads/ToastCountdown.h"

namespace korvalin {
namespace {

TEST(ToastCountdownTest, GoesFourSecondsAfterItIsShown) {
    double now = 100;
    ToastCountdown countdown([&now] { return now; });
    EXPECT_EQ(countdown.remaining(), 4.0);
    now = 103.5;
    EXPECT_FALSE(countdown.isDue());
    EXPECT_DOUBLE_EQ(*countdown.remaining(), 0.5);
    now = 104;
    EXPECT_TRUE(countdown.isDue());
    now = 110;
    EXPECT_EQ(countdown.remaining(), 0.0);
}

TEST(ToastCountdownTest, HoveringHoldsItAndLeavingStartsAFreshWait) {
    double now = 0;
    ToastCountdown countdown([&now] { return now; });
    now = 3;
    countdown.setHovered(true);
    now = 60;
    EXPECT_FALSE(countdown.isDue());
    EXPECT_EQ(countdown.remaining(), std::nullopt);
    countdown.setHovered(false);
    EXPECT_EQ(countdown.remaining(), 4.0);
    now = 63.9;
    EXPECT_FALSE(countdown.isDue());
    // A repeated leave (no enter between) does not push the end back.
    countdown.setHovered(false);
    // The first leave came at 60, so the end is 64; had the repeated leave at 63.9 started another
    // wait, it would be 67.9.
    now = 64;
    EXPECT_TRUE(countdown.isDue());
}

}  // namespace
}  // namespace korvalin
