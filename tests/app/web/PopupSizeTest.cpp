/*
 * Checks that a popup takes each side from the request or else from the default of 480 by 640, and
 * then keeps it between 100 and the monitor's size.
 */
#include <gtest/gtest.h>

#include "web/PopupSize.h"

namespace korvalin {
namespace {

TEST(PopupSize, TakesTheAskedSizeElseTheDefaultWithinAtLeast100AndTheMonitor) {
    struct Case {
        std::optional<int> width, height;
        PopupSize size;
    };
    const Case cases[] = {
        {400, 300, {400, 300}},
        {400, std::nullopt, {400, 640}},  // only a width
        {std::nullopt, 200, {480, 200}},
        {std::nullopt, std::nullopt, {480, 640}},
        {0, 0, {100, 100}},
        {-50, 40, {100, 100}},
        {5000, 5000, {1600, 1000}},  // the monitor's size at most
    };
    for (const Case& c : cases)
        EXPECT_EQ(PopupSize::of(c.width, c.height, 1600, 1000), c.size)
            << c.width.value_or(-1) << " x " << c.height.value_or(-1);
    // Without a monitor the upper limit falls away.
    EXPECT_EQ(PopupSize::of(5000, 5000, std::nullopt, std::nullopt), (PopupSize{5000, 5000})) << "no monitor known";
}

}  // namespace
}  // namespace korvalin
