/*
 * Checks that a reminder takes its identity from its tab, while equality also looks at whether it
 * is due, and that groups compare their reminders in order.
 */
#include <gtest/gtest.h>

#include "model/ReminderGroup.h"

using namespace korvalin;

namespace {

Tab makeTab(const char* url, const char* title) {
    return Tab{UUID::random(), *URL::parse(url), title, std::nullopt, std::nullopt, std::nullopt, Date{60}};
}

}  // namespace

TEST(ReminderTest, IdentityIsTheTabsIDAndEqualityTakesEveryField) {
    Tab tab = makeTab("https://example.com/", "Title");
    Reminder reminder{tab, Date{60}, false};
    EXPECT_EQ(reminder.id(), tab.id);
    Reminder due = reminder;
    // Being due changes equality but not the ID, so a reminder can still be found by ID after it
    // falls due.
    due.isDue = true;
    EXPECT_NE(reminder, due);
    EXPECT_EQ(due.id(), reminder.id());

    // A group compares its reminders element by element, in order.
    Reminder other{makeTab("https://example.org/", "Other"), Date{90}, false};
    UUID groupID = UUID::random();
    ReminderGroup group{groupID, "Work", {reminder, other}};
    EXPECT_EQ(group, (ReminderGroup{groupID, "Work", {reminder, other}}));
    EXPECT_NE(group, (ReminderGroup{groupID, "Work", {other, reminder}}));
    EXPECT_NE(group, (ReminderGroup{groupID, "Work", {due, other}}));
}
