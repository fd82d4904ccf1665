/*
 * Checks the text for the time left until a reminder, from a fixed now plus an offset in seconds.
 */
#include <gtest/gtest.h>

#include "model/ReminderTimeLeft.h"

namespace korvalin {
namespace {

TEST(ReminderTimeLeft, RoundsUpToWholeMinutesAndHidesZeroUnits) {
    const Date now{700000000};
    // The offset 125 * 60 - 59 is 7,441 seconds, a little over 124 minutes, which rounds up to 125
    // and reads as 2 hr, 5 min. Hours do not turn into days, and the due flag wins over time left.
    const struct {
        double secondsLeft;
        bool isDue;
        const char* text;
    } cases[] = {
        {30, false, "in 1 min"},
        {45 * 60, false, "in 45 min"},
        {60 * 60, false, "in 1 hr"},
        {61 * 60, false, "in 1 hr, 1 min"},
        {125 * 60 - 59, false, "in 2 hr, 5 min"},
        {26 * 3600, false, "in 26 hr"},
        // Past its time though the store has not made it due yet.
        {-5, false, "due"},
        {0, false, "due"},
        {600, true, "due"},
    };
    for (const auto& each : cases) {
        Reminder reminder{Tab{UUID::random(), *URL::parse("https://a.example/")}, now.adding(each.secondsLeft),
                          each.isDue};
        EXPECT_EQ(timeLeft(reminder, now), each.text) << each.secondsLeft;
    }
}

}  // namespace
}  // namespace korvalin
