/*
 * Follows reminders from being set to being cleared through the sidebar's button, its badge and
 * its popover. Time is the fixture's own clock: the test moves it on and calls checkReminders()
 * itself, after which the badge and the rows follow in the main loop.
 */
#include <gtest/gtest.h>

#include "gui/BrowserWindowFixture.h"
#include "gui/MainLoop.h"
#include "gui/WidgetSearch.h"
#include "reminders/ReminderRow.h"
#include "reminders/RemindersButton.h"
#include "reminders/RemindersView.h"

namespace korvalin::guitest {
namespace {

using korvalin::fixtures::url;

// Null when no row belongs to the tab; the test first checks that both rows exist.
ReminderRow* rowOf(RemindersView& view, const UUID& tabID) {
    for (ReminderRow* row : view.rows())
        if (row->tabID() == tabID) return row;
    return nullptr;
}

TEST_F(BrowserWindowTest, TheRemindersPopoverListsShowsAndClearsReminders) {
    open();
    browser->setReminderDelay(60);
    const UUID pinned = browser->openTab(url("https://pinned.example/"));
    browser->pinTab(pinned);
    const UUID plain = browser->openTab(url("https://plain.example/"));
    // Opened last, so that neither tab with a reminder is the newest one.
    browser->openTab(url("about:blank"));
    browser->setReminder(pinned);
    browser->setReminder(plain);
    SidebarView& sidebar = makeRealWindow().sidebar();
    auto* button = childWidget<RemindersButton>(sidebar.slot(SidebarView::Slot::remindersButton));
    ASSERT_NE(button, nullptr);
    ASSERT_TRUE(runUntil([&] { return sidebar.get_mapped(); }));
    EXPECT_EQ(button->badgeText(), "");

    // 61 seconds is just past the delay of 60, so both reminders fall due in the one check.
    now = now.adding(61);
    browser->checkReminders();
    ASSERT_TRUE(runUntil([&] { return button->badgeText() == "2"; }));

    button->popup();
    RemindersView* view = button->view();
    ASSERT_NE(view, nullptr);
    ASSERT_EQ(view->rows().size(), 2u);
    EXPECT_TRUE(view->isClearAllShown());
    // The same button has two meanings: a pinned tab is only unloaded, a plain one is closed.
    EXPECT_EQ(rowOf(*view, pinned)->closeButton().get_tooltip_text(), "Unload Tab");
    EXPECT_EQ(rowOf(*view, plain)->closeButton().get_tooltip_text(), "Close Tab");
    EXPECT_EQ(rowOf(*view, plain)->timeText(), "due");

    // A row's click closes the popover and shows its tab, which clears its reminder.
    rowOf(*view, plain)->click();
    EXPECT_EQ(browser->focusedTab()->id, plain);
    EXPECT_FALSE(browser->reminder(plain).has_value());
    ASSERT_TRUE(runUntil([&] { return !button->get_popover()->get_visible() && button->badgeText() == "1"; }));

    // "Clear All" keeps the popover open on the hint.
    button->popup();
    // Asked for again after reopening, instead of relying on the view from the first time.
    view = button->view();
    ASSERT_TRUE(runUntil([&] { return view->rows().size() == 1; }));
    g_signal_emit_by_name(view->clearAll().gobj(), "clicked");
    ASSERT_TRUE(runUntil([&] { return view->isHintShown(); }));
    EXPECT_FALSE(view->isClearAllShown());
    EXPECT_TRUE(button->get_popover()->get_visible());
    EXPECT_EQ(button->badgeText(), "");
}

}  // namespace
}  // namespace korvalin::guitest
