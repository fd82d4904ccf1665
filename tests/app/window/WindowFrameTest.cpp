/*
 * Checks how a window's size and maximized state are read from text, with a table of accepted and
 * refused spellings, and that what text() writes can be read back.
 */
#include <gtest/gtest.h>

#include "window/WindowFrame.h"

namespace korvalin {
namespace {

TEST(WindowFrame, ReadsOnlyTwoPositiveWholeNumbersWithinTheMonitor) {
    struct Case {
        const char* text;
        std::optional<WindowFrame> read;
    };
    // The monitor is 1920 by 1080 for all of these, and its own size is still allowed: 1920
    // passes, 1921 does not. The only word accepted after the two numbers is "maximized", and
    // nothing may follow it.
    const Case cases[] = {
        {"1400 900", WindowFrame{1400, 900, false}},
        {"1400 900 maximized", WindowFrame{1400, 900, true}},
        {"1920 1080", WindowFrame{1920, 1080, false}},  // the whole monitor
        {"1921 900", std::nullopt},                     // wider than the monitor
        {"1400 1081", std::nullopt},
        {"0 900", std::nullopt},
        {"-1400 900", std::nullopt},
        {"1400.5 900", std::nullopt},
        {"1400x900", std::nullopt},
        {"1400", std::nullopt},
        {"1400 900 minimized", std::nullopt},
        {"1400 900 maximized 2", std::nullopt},
        {"99999999999 900", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(WindowFrame::parse(c.text, 1920, 1080), c.read) << c.text;
    EXPECT_EQ(WindowFrame::parse("5000 4000", std::nullopt, std::nullopt), (WindowFrame{5000, 4000, false}))
        << "no monitor known: only positive";
}

TEST(WindowFrame, WritesWhatItReads) {
    // One frame of each maximized state, both smaller than the monitor, since parse would refuse a
    // larger one.
    for (const WindowFrame& frame : {WindowFrame{1280, 820, false}, WindowFrame{1600, 1000, true}})
        EXPECT_EQ(WindowFrame::parse(frame.text(), 1920, 1080), frame);
}

}  // namespace
}  // namespace korvalin
