#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/AccessibleText.h"

namespace korvalin {
namespace {

// A control is named by its help text's words; only a shortcut at the end is dropped.
TEST(AccessibleText, AHelpTextNamesItsControlWithoutItsShortcut) {
    struct Case {
        std::string help, label;
    };
    const std::vector<Case> cases{
        {"Back (Ctrl+[)", "Back"},
        {"Main Menu (F10)", "Main Menu"},
        {"Previous Match (Shift+Ctrl+G)", "Previous Match"},
        {"Stop (Ctrl+.)", "Stop"},
        {"Work (Alt+1)", "Work"},
        {"New Space (Ctrl+Alt+N)", "New Space"},
        // Words in parentheses that are no shortcut stay.
        {"Inbox (3)", "Inbox (3)"},
        {"Mail (Fastmail)", "Mail (Fastmail)"},
        {"Notes (see below)", "Notes (see below)"},
        {"(Ctrl+T)", "(Ctrl+T)"},
        {"Archive", "Archive"},
        {"", ""},
    };
    for (const Case& each : cases) EXPECT_EQ(labelOfHelp(each.help), each.label) << each.help;
}

TEST(AccessibleText, StatesAreListedInOrderWithoutEmptyOnes) {
    EXPECT_EQ(listOfStates({"Pinned", "", "Reminder due"}), "Pinned, Reminder due");
    EXPECT_EQ(listOfStates({"", ""}), "");
}

}  // namespace
}  // namespace korvalin
