/*
 * Follows closed tabs through the sidebar's Archive popover: restored, deleted one by one, cleared
 * together, and reached from the keyboard. Closing a tab in the browser model puts it in the
 * archive, and the popover's rows are then looked up by the tab's id. Checks on the model follow
 * an action directly, while rows and the popover's visibility are awaited, since the view catches
 * up through the main loop.
 */
#include <gtest/gtest.h>

#include "gui/AlertAnswers.h"
#include "gui/BrowserWindowFixture.h"
#include "gui/MainLoop.h"
#include "sidebar/ArchiveView.h"
#include "sidebar/ArchivedItemRow.h"

namespace korvalin::guitest {
namespace {

using korvalin::fixtures::url;

// Sends the click only while the popover is hidden, so a call with the Archive already open just
// returns its view. The result is null when the popover holds no ArchiveView.
ArchiveView* openArchive(SidebarView& sidebar) {
    if (!sidebar.archivePopover().get_visible()) g_signal_emit_by_name(sidebar.archiveButton().gobj(), "clicked");
    return dynamic_cast<ArchiveView*>(sidebar.archivePopover().get_child());
}

TEST_F(BrowserWindowTest, TheArchivePopoverRestoresDeletesAndClearsTheArchive) {
    open();
    UUID kept = browser->openTab(url("about:blank"));
    UUID closed = browser->openTab(url("https://closed.example/page"));
    browser->closeTab(closed);
    auto& window = makeRealWindow();
    SidebarView& sidebar = window.sidebar();
    ASSERT_TRUE(runUntil([&] { return sidebar.get_mapped(); }));

    ArchiveView* view = openArchive(sidebar);
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(runUntil([&] { return view->row(closed) != nullptr; }));
    ArchivedItemRow* row = view->row(closed);
    // The row shows the host alone, without the scheme or "/page".
    EXPECT_EQ(row->address(), "closed.example");
    EXPECT_TRUE(view->isClearAllShown());
    EXPECT_FALSE(row->isDeleteShown());

    // A click restores the tab, shows it and closes the popover.
    row->clickRestore();
    EXPECT_TRUE(browser->archive().empty());
    // A restored tab keeps its id, which is why the same id can be closed and looked up again
    // below.
    EXPECT_EQ(browser->visibleItem()->id(), closed);
    ASSERT_TRUE(runUntil([&] { return !sidebar.archivePopover().get_visible(); }));

    // Deleting one entry keeps the popover open.
    browser->closeTab(closed);
    browser->closeTab(kept);
    view = openArchive(sidebar);
    ASSERT_TRUE(runUntil([&] { return view->row(closed) && view->row(kept); }));
    view->row(kept)->clickDelete();
    // The row is looked up anew each time, as a pointer kept from before the deletion could
    // dangle.
    ASSERT_TRUE(runUntil([&] { return view->row(kept) == nullptr; }));
    EXPECT_EQ(browser->archive().size(), 1u);
    EXPECT_TRUE(sidebar.archivePopover().get_visible());

    // "Clear All", cancelled, keeps everything; "Delete All" empties it.
    answerNextAlert("0");
    view->confirmClearAll();
    EXPECT_EQ(browser->archive().size(), 1u);
    // In this alert "0" cancels and "1" deletes.
    answerNextAlert("1");
    view->confirmClearAll();
    EXPECT_TRUE(browser->archive().empty());
    // Works whether or not clearing the last entry has closed the popover.
    view = openArchive(sidebar);
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(runUntil([&] { return view->isEmptyTextShown(); }));
    EXPECT_FALSE(view->isClearAllShown());
}

// The window's sidebar list moves the focus its own way; the popovers' lists
// keep the usual way and take the keyboard focus into their rows.
TEST_F(BrowserWindowTest, TheKeyboardFocusReachesTheArchivesRows) {
    open();
    UUID closed = browser->openTab(url("https://closed.example/page"));
    browser->closeTab(closed);
    auto& window = makeRealWindow();
    SidebarView& sidebar = window.sidebar();
    ASSERT_TRUE(runUntil([&] { return sidebar.get_mapped(); }));
    ArchiveView* view = openArchive(sidebar);
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(runUntil([&] { return view->row(closed) != nullptr && view->row(closed)->get_mapped(); }));
    GtkWidget* row = GTK_WIDGET(view->row(closed)->gobj());
    GtkWidget* popover = GTK_WIDGET(sidebar.archivePopover().gobj());
    bool reached = false;
    // Ten steps at most, so a focus that never enters the row fails the test instead of looping
    // on.
    for (int step = 0; step < 10 && !reached; ++step) {
        gtk_widget_child_focus(popover, GTK_DIR_TAB_FORWARD);
        // The focus may land on a widget inside the row, so its parents are walked up to the
        // window in search of the row.
        for (GtkWidget* at = gtk_window_get_focus(GTK_WINDOW(window.window().gobj())); at; at = gtk_widget_get_parent(at))
            if (at == row) reached = true;
    }
    EXPECT_TRUE(reached);
}

}  // namespace
}  // namespace korvalin::guitest
