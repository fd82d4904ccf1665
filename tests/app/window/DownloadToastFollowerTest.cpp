#include <gtest/gtest.h>

#include "window/DownloadToastFollower.h"

namespace korvalin {
namespace {

TEST(DownloadToastFollowerTest, ShowsEachNewDownloadOnceAndSkipsTheOneAtStart) {
    UUID atStart = UUID::random();
    DownloadToastFollower follower(atStart);
    // Progress of the download that was there at start shows nothing.
    EXPECT_EQ(follower.listDidChange(atStart), std::nullopt);
    EXPECT_EQ(follower.shown(), std::nullopt);

    UUID first = UUID::random();
    EXPECT_EQ(follower.listDidChange(first), first);
    // Its progress reports change the list but show no further toast.
    for (int report = 0; report < 5; ++report) EXPECT_EQ(follower.listDidChange(first), std::nullopt);
    EXPECT_EQ(follower.shown(), first);

    UUID second = UUID::random();
    EXPECT_EQ(follower.listDidChange(second), second);
    EXPECT_EQ(follower.shown(), second);
}

TEST(DownloadToastFollowerTest, AnEmptiedListShowsNothingAndTheNextDownloadShowsAgain) {
    DownloadToastFollower follower(std::nullopt);
    EXPECT_EQ(follower.listDidChange(std::nullopt), std::nullopt);
    UUID only = UUID::random();
    EXPECT_EQ(follower.listDidChange(only), only);
    EXPECT_EQ(follower.listDidChange(std::nullopt), std::nullopt);
    EXPECT_EQ(follower.listDidChange(only), only);
}

TEST(DownloadToastFollowerTest, OnlyTheShownToastFadesOut) {
    DownloadToastFollower follower(std::nullopt);
    UUID older = UUID::random();
    UUID newer = UUID::random();
    follower.listDidChange(older);
    follower.listDidChange(newer);
    // The replaced toast's late request leaves the newer one alone.
    EXPECT_FALSE(follower.fadeOut(older));
    EXPECT_EQ(follower.shown(), newer);
    EXPECT_TRUE(follower.fadeOut(newer));
    EXPECT_EQ(follower.shown(), std::nullopt);
    // Asked twice, it fades once.
    EXPECT_FALSE(follower.fadeOut(newer));
}

}  // namespace
}  // namespace korvalin
