#include <gtest/gtest.h>

#include "gui/BrowserWindowFixture.h"
#include "gui/MainLoop.h"
#include "gui/WidgetSearch.h"
#include "reminders/ReminderRow.h"
#include "reminders/RemindersButton.h"
#include "reminders/RemindersView.h"
#include "sidebar/ArchiveView.h"
#include "sidebar/ArchivedItemRow.h"

// Last: the X headers they bring define names the application's headers use.
#include "gui/KeyPresses.h"

namespace korvalin::guitest {
namespace {

using korvalin::fixtures::url;

class PopoverKeysTest : public BrowserWindowTest {
protected:
    Gtk::Window& window() { return controller->window(); }
    Gtk::Widget* focus() { return window().get_focus(); }
    bool focusIsIn(Gtk::Widget& widget) { return focus() && (focus() == &widget || focus()->is_ancestor(widget)); }
    // Opens a popover from the keyboard: its button focused, then Space.
    void openWithSpace(Gtk::Widget& button, Gtk::Popover& popover) {
        button.grab_focus();
        // A menu button hands the focus to the button inside it.
        ASSERT_TRUE(runUntil([&] { return focusIsIn(button); }));
        // Reached as the keyboard reaches it, with the focus rings shown.
        ASSERT_TRUE(pressKey(window().gobj(), GDK_KEY_Tab));
        ASSERT_TRUE(pressKey(window().gobj(), GDK_KEY_Tab, true));
        ASSERT_TRUE(runUntil([&] { return focusIsIn(button) && window().get_focus_visible(); }));
        ASSERT_TRUE(pressKey(window().gobj(), GDK_KEY_space));
        ASSERT_TRUE(runUntil([&] { return popover.get_mapped(); }));
    }
    // A real window with the Archive opened from the keyboard; null when it did not open.
    ArchiveView* openArchive() {
        makeRealWindow();
        SidebarView& sidebar = controller->sidebar();
        if (!runUntil([&] { return sidebar.archiveButton().get_mapped(); })) return nullptr;
        openWithSpace(sidebar.archiveButton(), sidebar.archivePopover());
        return dynamic_cast<ArchiveView*>(sidebar.archivePopover().get_child());
    }
};

// The Archive opens with its newest entry focused, never "Clear All": Return
// restores that entry and deletes nothing.
TEST_F(PopoverKeysTest, TheArchiveOpensOnItsNewestEntry) {
    open();
    const UUID older = browser->openTab(url("https://older.example/"));
    browser->closeTab(older);
    const UUID newer = browser->openTab(url("https://newer.example/"));
    browser->closeTab(newer);
    browser->openTab(url("https://kept.example/"));
    ArchiveView* view = openArchive();
    ASSERT_NE(view, nullptr);
    const UUID newest = browser->archive().front().id();
    ASSERT_TRUE(runUntil([&] { return view->row(newest) && focusIsIn(*view->row(newest)); }))
        << "the focus is on " << (focus() ? G_OBJECT_TYPE_NAME(focus()->gobj()) : "nothing");
    EXPECT_TRUE(focus()->has_visible_focus());

    ASSERT_TRUE(pressKey(window().gobj(), GDK_KEY_Return));
    EXPECT_TRUE(runUntil([&] { return browser->archive().size() == 1; }));
    EXPECT_NE(browser->archive().front().id(), newest);
}

// The Reminders popover opens with its first reminder focused, never "Clear
// All": Return shows that reminder's tab, and the other reminder stays.
TEST_F(PopoverKeysTest, TheRemindersOpenOnTheFirstReminder) {
    open();
    const UUID first = browser->openTab(url("https://first.example/"));
    const UUID second = browser->openTab(url("https://second.example/"));
    browser->openTab(url("https://shown.example/"));
    browser->setReminder(first);
    browser->setReminder(second);
    makeRealWindow();
    SidebarView& sidebar = controller->sidebar();
    auto* button = childWidget<RemindersButton>(sidebar.slot(SidebarView::Slot::remindersButton));
    ASSERT_NE(button, nullptr);
    ASSERT_TRUE(runUntil([&] { return button->get_mapped(); }));
    openWithSpace(*button, *button->get_popover());
    RemindersView* view = button->view();
    ASSERT_NE(view, nullptr);
    ASSERT_EQ(view->rows().size(), 2u);
    ReminderRow* top = view->rows().front();
    ASSERT_TRUE(runUntil([&] { return focus() == top; }))
        << "the focus is on " << (focus() ? G_OBJECT_TYPE_NAME(focus()->gobj()) : "nothing");
    EXPECT_TRUE(top->has_visible_focus());
    const UUID shown = top->tabID();

    ASSERT_TRUE(pressKey(window().gobj(), GDK_KEY_Return));
    EXPECT_TRUE(runUntil([&] { return browser->focusedTab() && browser->focusedTab()->id == shown; }));
    EXPECT_FALSE(browser->reminders().empty());
}

// A delete button in the Archive shows whenever the keyboard is in its row,
// so Tab never stops on it unseen.
TEST_F(PopoverKeysTest, TabShowsTheArchivesDeleteButtonItStopsOn) {
    open();
    const UUID closed = browser->openTab(url("https://closed.example/"));
    browser->closeTab(closed);
    browser->openTab(url("https://kept.example/"));
    ArchiveView* view = openArchive();
    ASSERT_NE(view, nullptr);
    ArchivedItemRow* row = nullptr;
    ASSERT_TRUE(runUntil([&] { return (row = view->row(closed)) && row->get_mapped(); }));
    for (int presses = 0; presses < 6 && !focusIsIn(*row); ++presses)
        ASSERT_TRUE(pressKeyOn(GTK_NATIVE(controller->sidebar().archivePopover().gobj()), GDK_KEY_Tab));
    ASSERT_TRUE(runUntil([&] { return focusIsIn(*row); }));
    // Every stop inside the row, the delete button among them, is seen.
    for (int presses = 0; presses < 3 && focusIsIn(*row); ++presses) {
        EXPECT_TRUE(row->isDeleteShown()) << "on " << G_OBJECT_TYPE_NAME(focus()->gobj());
        Gtk::Widget* before = focus();
        ASSERT_TRUE(pressKeyOn(GTK_NATIVE(controller->sidebar().archivePopover().gobj()), GDK_KEY_Tab));
        ASSERT_TRUE(runUntil([&] { return focus() != before; }));
    }
    EXPECT_FALSE(focusIsIn(*row));
    EXPECT_FALSE(row->isDeleteShown());
}

}  // namespace
}  // namespace korvalin::guitest
