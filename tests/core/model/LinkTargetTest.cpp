/*
 * Checks how the flags of a link click are turned into the place where the page opens. The rules
 * have an order: option-command beats command, command beats a new window, and a link with none of
 * these stays in the same tab.
 */
#include <gtest/gtest.h>

#include "model/LinkTarget.h"

using namespace korvalin;

TEST(LinkTargetTest, FirstMatchingRuleWins) {
    struct Case {
        LinkTargetFlags flags;
        LinkTarget expected;
    };
    // A requested window size counts only together with a new window, where it turns the
    // foreground tab into a popup.
    const Case cases[] = {
        {{}, LinkTarget::sameTab},
        {{.requestsWindowSize = true}, LinkTarget::sameTab},
        {{.opensNewWindow = true}, LinkTarget::foregroundTab},
        {{.opensNewWindow = true, .requestsWindowSize = true}, LinkTarget::popup},
        {{.commandClick = true}, LinkTarget::backgroundTab},
        {{.commandClick = true, .opensNewWindow = true, .requestsWindowSize = true}, LinkTarget::backgroundTab},
        {{.optionCommandClick = true}, LinkTarget::backgroundTabWithReminder},
        {{.optionCommandClick = true, .opensNewWindow = true}, LinkTarget::backgroundTabWithReminder},
        {{.commandClick = true, .optionCommandClick = true, .opensNewWindow = true, .requestsWindowSize = true},
         LinkTarget::backgroundTabWithReminder},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(linkTarget(c.flags), c.expected)
            << "command " << c.flags.commandClick << " option-command " << c.flags.optionCommandClick
            << " new window " << c.flags.opensNewWindow << " size " << c.flags.requestsWindowSize;
    }
}
