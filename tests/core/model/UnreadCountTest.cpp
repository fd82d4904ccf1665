#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>

#include "model/UnreadCount.h"

using namespace korvalin;

TEST(UnreadCountTest, ReadsTheParenthesisedNumberAtTheStartOfTheTitle) {
    struct Case {
        const char* title;
        std::optional<std::int64_t> expected;
    };
    const Case cases[] = {
        // Position: at the start, or after exactly one word and white space.
        {"(3) Inbox", 3},
        {"Inbox (3)", 3},
        {"Inbox (3) - Mail", 3},
        {"Work Inbox (3)", std::nullopt},
        {"Inbox(3)", std::nullopt},
        {" (3) Inbox", std::nullopt},
        {"Inbox  \t(4)", 4},
        {"(3)(4)", 3},
        {"[3] Inbox", std::nullopt},
        {"(3 Inbox", std::nullopt},
        {"", std::nullopt},
        // Grouped thousands: comma, full stop, apostrophe and U+2019, three digits per group.
        {"(1,234) Inbox", 1234},
        {"(1.234.567)", 1234567},
        {"(1'000)", 1000},
        {"(1\u2019000)", 1000},
        {"(1,234.567)", 1234567},
        {"(1234)", 1234},
        {"(12,34)", std::nullopt},
        {"(1,2345)", std::nullopt},
        {"(1,)", std::nullopt},
        // Zero and leading zeros.
        {"(0) Inbox", std::nullopt},
        {"(000)", std::nullopt},
        {"(007)", 7},
        // Unicode words and white space count as ICU sees them.
        {"Входящие (12)", 12},
        {"\U0001F4EC (2)", 2},
        {"Inbox\u00A0(5)", 5},
        {"Inbox\u3000(5)", 5},
        {"Inbox\u2003(5)", 5},
        {"Inbox\u200B(5)", std::nullopt},  // a zero-width space is not white space
        // Digits of another script match the pattern but cannot be read.
        {"(\u0663) Inbox", std::nullopt},
        {"Inbox (\u0661,\u0662\u0663\u0664)", std::nullopt},
        {"(\uFF13)", std::nullopt},
        {"(1\u0663)", std::nullopt},
        // The 64-bit limit.
        {"(9223372036854775807)", std::numeric_limits<std::int64_t>::max()},
        {"(9223372036854775808)", std::nullopt},
        {"(9,223,372,036,854,775,808)", std::nullopt},
        {"(99999999999999999999999999)", std::nullopt},
        // Malformed UTF-8 is read as a replacement character, not a failure.
        {"\xFF (3)", 3},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(unreadCount(c.title), c.expected) << "title: " << c.title;
    }
}
