/*
 * Checks how RelativeDateFormatter words the distance between two dates, first through the static
 * call that takes both dates, then through an object that asks a clock for the present.
 */
#include <gtest/gtest.h>

#include "base/RelativeDateFormatter.h"

using namespace korvalin;

TEST(RelativeDateFormatterTest, CountsTheLargestWholeUnitAndNamesTheNearestOne) {
    const Date now{800000000};
    struct Case {
        double secondsAgo;
        const char* expected;
    };
    // Units are cut down, not rounded: 3599 seconds is 59 whole minutes, and one second short of
    // two days is still "yesterday".
    for (const Case& c : {
             Case{0, "now"},
             Case{0.6, "now"},
             Case{1, "1 second ago"},
             Case{45, "45 seconds ago"},
             Case{60, "1 minute ago"},
             Case{3599, "59 minutes ago"},
             Case{2 * 3600 + 59 * 60, "2 hours ago"},
             Case{86400, "yesterday"},
             Case{2 * 86400 - 1, "yesterday"},
             Case{3 * 86400, "3 days ago"},
             Case{7 * 86400, "last week"},
             Case{20 * 86400, "2 weeks ago"},
             Case{31 * 86400, "last month"},
             Case{100 * 86400, "3 months ago"},
             Case{366 * 86400, "last year"},
             Case{3 * 366 * 86400, "3 years ago"},
             Case{-3600, "in 1 hour"},
             Case{-86400, "tomorrow"},
             Case{-4 * 86400, "in 4 days"},
         }) {
        // The minus sign puts positive values in the past, so -3600 lies an hour ahead.
        EXPECT_EQ(RelativeDateFormatter::string(now.adding(-c.secondsAgo), now), c.expected) << c.secondsAgo;
    }
}

TEST(RelativeDateFormatterTest, ReadsThePresentFromItsClockEachTime) {
    Date now{1000};
    // The lambda holds now by reference, so the assignment below reaches the same formatter.
    RelativeDateFormatter formatter([&now] { return now; });
    const Date archivedAt{1000};
    EXPECT_EQ(formatter.string(archivedAt), "now");
    now = archivedAt.adding(2 * 3600);
    EXPECT_EQ(formatter.string(archivedAt), "2 hours ago");
}
