#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gui/BrowserWindowFixture.h"
#include "gui/MainLoop.h"
#include "gui/WidgetSearch.h"
#include "sidebar/FavoriteTile.h"
#include "sidebar/SpaceIcon.h"
#include "sidebar/TabRow.h"

// Last: the X headers they bring define names the application's headers use.
#include "gui/KeyPresses.h"
#include "gui/PointerClicks.h"

namespace korvalin::guitest {
namespace {

class SidebarKeyboardTest : public BrowserWindowTest {
protected:
    Gtk::Widget* focus() { return controller->window().get_focus(); }
    // The sidebar part that holds the focus: a row, a tile, or null.
    Gtk::Widget* focusedPart() {
        for (Gtk::Widget* widget = focus(); widget; widget = widget->get_parent())
            if (dynamic_cast<TabRow*>(widget) || dynamic_cast<FavoriteTile*>(widget)) return widget;
        return nullptr;
    }
    // The menu that `owner` shows now, if any.
    static GtkPopoverMenu* shownMenuOf(Gtk::Widget& owner) {
        return GTK_POPOVER_MENU(findWidget(GTK_WIDGET(owner.gobj()), [](GtkWidget* widget) {
            return GTK_IS_POPOVER_MENU(widget) && gtk_widget_get_mapped(widget);
        }));
    }
    // Presses a key on the window and waits until the focus has moved.
    bool press(guint key, bool withShift = false) {
        Gtk::Widget* before = focus();
        return pressKey(GTK_WINDOW(controller->window().gobj()), key, withShift) &&
               runUntil([&] { return focus() != before; }, std::chrono::seconds(10));
    }
};

// Tab enters the sidebar's list as one stop, arrows walk its Favorites and
// rows in order, Return shows a row's tab and Shift+F10 opens its menu.
TEST_F(SidebarKeyboardTest, TabAndArrowsWalkTheRowsAndShiftF10OpensARowsMenu) {
    open();
    const UUID favorite = browser->openTab(*URL::parse("http://127.0.0.1:9/favorite"));
    browser->addToFavorites(favorite);
    const UUID pinned = browser->openTab(*URL::parse("http://127.0.0.1:9/pinned"));
    browser->pinTab(pinned);
    const UUID first = browser->openTab(*URL::parse("http://127.0.0.1:9/first"));
    const UUID second = browser->openTab(*URL::parse("http://127.0.0.1:9/second"));
    BrowserWindowController& window = makeRealWindow();
    SidebarView& sidebar = window.sidebar();
    ASSERT_TRUE(runUntil([&] { return sidebar.tabRow(second) && sidebar.tabRow(second)->get_mapped(); }));
    TabRow* firstRow = sidebar.tabRow(first);
    TabRow* secondRow = sidebar.tabRow(second);
    TabRow* pinnedRow = sidebar.tabRow(pinned);
    auto* tile = findWidget<FavoriteTile>(sidebar);
    ASSERT_TRUE(firstRow && secondRow && pinnedRow && tile);

    // From the top row's first button, Tab by Tab, until the list has the focus.
    sidebar.primaryMenuButton().grab_focus();
    ASSERT_TRUE(runUntil([&] { return focus() && focus()->is_ancestor(sidebar.primaryMenuButton()); }));
    for (int presses = 0; presses < 20 && !focusedPart(); ++presses)
        ASSERT_TRUE(press(GDK_KEY_Tab)) << "the focus stayed on " << G_OBJECT_TYPE_NAME(focus()->gobj()) << " after "
                                        << presses;
    EXPECT_EQ(focusedPart(), tile);
    // Down walks the lines in order: the pinned row, New Tab, then the unpinned
    // rows, newest first; the row itself holds the focus, drawn with a ring.
    ASSERT_TRUE(press(GDK_KEY_Down));
    EXPECT_EQ(focus(), pinnedRow);
    ASSERT_TRUE(press(GDK_KEY_Down));
    EXPECT_EQ(focusedPart(), nullptr);
    EXPECT_EQ(std::string(focus()->get_tooltip_text()), "New Tab (Ctrl+T)");
    ASSERT_TRUE(press(GDK_KEY_Down));
    EXPECT_EQ(focus(), secondRow);
    ASSERT_TRUE(press(GDK_KEY_Down));
    EXPECT_EQ(focus(), firstRow);
    EXPECT_TRUE(firstRow->has_visible_focus());
    ASSERT_TRUE(press(GDK_KEY_Up));
    EXPECT_EQ(focus(), secondRow);
    ASSERT_TRUE(press(GDK_KEY_Down));
    EXPECT_EQ(focus(), firstRow);

    // Return shows the focused row's tab, whose page then takes the focus.
    ASSERT_EQ(browser->visibleItem()->id(), second);
    ASSERT_TRUE(pressKey(GTK_WINDOW(window.window().gobj()), GDK_KEY_Return));
    ASSERT_TRUE(runUntil([&] { return browser->visibleItem()->id() == first; }));
    ASSERT_TRUE(runUntil([&] { return focus() && !focus()->is_ancestor(sidebar); }));

    // Shift+F10 opens the focused row's menu; its entries work from there.
    firstRow->grab_focus();
    ASSERT_TRUE(runUntil([&] { return focus() == firstRow; }));
    ASSERT_TRUE(pressKey(GTK_WINDOW(window.window().gobj()), GDK_KEY_F10, true));
    GtkPopoverMenu* menu = nullptr;
    ASSERT_TRUE(runUntil([&] { return (menu = shownMenuOf(*firstRow)) != nullptr; }));
    const std::vector<std::string> titles = menuTitles(menu);
    EXPECT_NE(std::find(titles.begin(), titles.end(), "Remind Me"), titles.end());
    ASSERT_TRUE(pickMenuItem(menu, "Pin Tab"));
    EXPECT_TRUE(runUntil([&] { return browser->tab(first)->isPinned(); }));
}

// Tab goes on from the list to the bottom bar and reaches the Space icons,
// drawn with a ring; Shift+F10 opens an icon's menu with "Edit Space…".
TEST_F(SidebarKeyboardTest, TabReachesTheSpaceIconsAndShiftF10OpensTheirMenu) {
    open();
    browser->createSpace("Second", std::nullopt, SpaceColor::green, std::nullopt);
    browser->openTab(*URL::parse("http://127.0.0.1:9/page"));
    BrowserWindowController& window = makeRealWindow();
    SidebarView& sidebar = window.sidebar();
    ASSERT_TRUE(runUntil([&] { return sidebar.archiveButton().get_mapped(); }));

    sidebar.archiveButton().grab_focus();
    auto focusedIcon = [&] { return dynamic_cast<SpaceIcon*>(focus()); };
    for (int presses = 0; presses < 10 && !focusedIcon(); ++presses)
        ASSERT_TRUE(press(GDK_KEY_Tab)) << "the focus stayed on " << G_OBJECT_TYPE_NAME(focus()->gobj());
    SpaceIcon* icon = focusedIcon();
    ASSERT_NE(icon, nullptr);
    EXPECT_TRUE(icon->has_visible_focus());

    ASSERT_TRUE(pressKey(GTK_WINDOW(window.window().gobj()), GDK_KEY_F10, true));
    GtkPopoverMenu* menu = nullptr;
    ASSERT_TRUE(runUntil([&] { return (menu = shownMenuOf(*icon)) != nullptr; }));
    const std::vector<std::string> titles = menuTitles(menu);
    EXPECT_NE(std::find(titles.begin(), titles.end(), "Edit Space…"), titles.end());
    gtk_popover_popdown(GTK_POPOVER(menu));
    EXPECT_TRUE(runUntil([&] { return !gtk_widget_get_mapped(GTK_WIDGET(menu)); }));
}

}  // namespace
}  // namespace korvalin::guitest
