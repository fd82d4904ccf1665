/*
 * Checks how a number of seconds is worded in a chosen pair of units, with a table of durations
 * and their texts.
 */
#include <gtest/gtest.h>

#include "base/DurationFormatter.h"

namespace korvalin {
namespace {

using Units = DurationFormatter::Units;

// Parts of the smallest unit are cut off, not rounded: 1000 seconds are 16.7 minutes and give 16.
// When both units are zero or the time is negative, the smaller unit is still written as 0. Hours
// pass 24 when days are not asked for.
TEST(DurationFormatter, WritesWholeUnitsAndLeavesOutZeroOnes) {
    const struct {
        double seconds;
        Units units;
        const char* text;
    } cases[] = {
        {300, Units::hoursAndMinutes, "5 minutes"},
        {3600, Units::hoursAndMinutes, "1 hour"},
        {14400, Units::hoursAndMinutes, "4 hours"},
        {5400, Units::hoursAndMinutes, "1 hour, 30 minutes"},
        {60, Units::hoursAndMinutes, "1 minute"},
        {1000, Units::hoursAndMinutes, "16 minutes"},
        {90000, Units::hoursAndMinutes, "25 hours"},
        {43200, Units::daysAndHours, "12 hours"},
        {86400, Units::daysAndHours, "1 day"},
        {7776000, Units::daysAndHours, "90 days"},
        {90000, Units::daysAndHours, "1 day, 1 hour"},
        {30, Units::hoursAndMinutes, "0 minutes"},
        {-5, Units::daysAndHours, "0 hours"},
    };
    for (const auto& c : cases) EXPECT_EQ(DurationFormatter::string(c.seconds, c.units), c.text) << c.seconds;
}

}  // namespace
}  // namespace korvalin
