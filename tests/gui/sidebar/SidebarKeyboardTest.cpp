#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gui/BrowserWindowFixture.h"
#include "gui/LocalServer.h"
#include "gui/MainLoop.h"
#include "gui/PageScript.h"
#include "gui/WidgetSearch.h"
#include "sidebar/FavoriteTile.h"
#include "sidebar/FavoritesGrid.h"
#include "sidebar/SidebarList.h"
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

// A row's menu opened with Shift+F10 keeps the arrows while it is open: Down
// walks from its first entry to the next, and Return runs that one.
TEST_F(SidebarKeyboardTest, TheArrowsWalkARowsMenuOpenedFromTheKeyboard) {
    open();
    const UUID first = browser->openTab(*URL::parse("http://127.0.0.1:9/first"));
    const UUID second = browser->openTab(*URL::parse("http://127.0.0.1:9/second"));
    BrowserWindowController& window = makeRealWindow();
    SidebarView& sidebar = window.sidebar();
    ASSERT_TRUE(runUntil([&] { return sidebar.tabRow(first) && sidebar.tabRow(first)->get_mapped(); }));
    TabRow* row = sidebar.tabRow(second);
    row->grab_focus();
    ASSERT_TRUE(runUntil([&] { return focus() == row; }));

    ASSERT_TRUE(pressKey(GTK_WINDOW(window.window().gobj()), GDK_KEY_F10, true));
    GtkPopoverMenu* menu = nullptr;
    ASSERT_TRUE(runUntil([&] { return (menu = shownMenuOf(*row)) != nullptr; }));
    auto focusLabel = [&]() -> std::string {
        Gtk::Widget* widget = focus();
        if (!widget || !widget->is_ancestor(*Glib::wrap(GTK_WIDGET(menu)))) return "";
        GtkWidget* label = findWidget(widget->gobj(), [](GtkWidget* w) { return GTK_IS_LABEL(w); });
        return label ? gtk_label_get_text(GTK_LABEL(label)) : "";
    };
    ASSERT_TRUE(runUntil([&] { return focusLabel() == "Pin Tab"; })) << focusLabel();
    ASSERT_TRUE(pressKeyOn(GTK_NATIVE(menu), GDK_KEY_Down));
    ASSERT_TRUE(runUntil([&] { return focusLabel() == "Add to Favorites"; }))
        << "the focus went to " << (focus() ? G_OBJECT_TYPE_NAME(focus()->gobj()) : "nothing");
    ASSERT_TRUE(pressKeyOn(GTK_NATIVE(menu), GDK_KEY_Return));
    ASSERT_TRUE(runUntil([&] { return browser->favorites().size() == 1; }));
    EXPECT_FALSE(gtk_widget_get_mapped(GTK_WIDGET(menu)));
    EXPECT_EQ(browser->favorites().front().id, second);
}

// A Favorite made from a row far down a long list comes into view: its row
// goes, and its tile stands at the top of the column, where the list scrolls.
TEST_F(SidebarKeyboardTest, AFavoriteMadeFromARowFarDownComesIntoView) {
    open();
    std::vector<UUID> tabs;
    for (int n = 0; n < 25; ++n)
        tabs.push_back(browser->openTab(*URL::parse("http://127.0.0.1:9/" + std::to_string(n))));
    makeHiddenWindow();
    controller->window().set_default_size(600, 800);
    controller->show();
    SidebarView& sidebar = controller->sidebar();
    auto* list = findWidget<SidebarList>(sidebar);
    ASSERT_NE(list, nullptr);
    // The oldest tab's row is the last: the list is scrolled down to it.
    const UUID last = tabs.front();
    ASSERT_TRUE(
        runUntil([&] { return list->get_mapped() && list->get_vadjustment()->get_upper() > list->get_height(); }));
    ASSERT_TRUE(runUntil([&] {
        Glib::RefPtr<Gtk::Adjustment> scroll = list->get_vadjustment();
        scroll->set_value(scroll->get_upper() - scroll->get_page_size());
        return sidebar.tabRow(last) && sidebar.tabRow(last)->get_mapped();
    }));
    sidebar.tabRow(last)->grab_focus();
    ASSERT_TRUE(runUntil([&] { return focus() == sidebar.tabRow(last); }));
    ASSERT_GT(list->get_vadjustment()->get_value(), 0);

    ASSERT_TRUE(pressKey(GTK_WINDOW(controller->window().gobj()), GDK_KEY_F10, true));
    GtkPopoverMenu* menu = nullptr;
    ASSERT_TRUE(runUntil([&] { return (menu = shownMenuOf(*sidebar.tabRow(last))) != nullptr; }));
    ASSERT_TRUE(pickMenuItem(menu, "Add to Favorites"));
    ASSERT_TRUE(runUntil([&] { return browser->favorites().size() == 1; }));

    auto inView = [&] {
        FavoriteTile* tile = sidebar.favoritesGrid().tile(last);
        graphene_rect_t bounds;
        if (!tile || !tile->get_mapped() ||
            !gtk_widget_compute_bounds(GTK_WIDGET(tile->gobj()), GTK_WIDGET(list->gobj()), &bounds))
            return false;
        return bounds.origin.y >= 0 && bounds.origin.y + bounds.size.height <= list->get_height();
    };
    EXPECT_TRUE(runUntil(inView)) << "the list stands at " << list->get_vadjustment()->get_value();
}

// An entry of a row's menu gives the keys to the item it acted on, as it shows
// now: the new tile, the row now pinned; and Tab and Shift+Tab still enter the
// list afterwards, in this Space and the next, never passing it by for the top
// row or the Archive.
TEST_F(SidebarKeyboardTest, ARowsMenuGivesTheKeysToTheItemActedOnAndTabStillEntersTheList) {
    open();
    std::vector<UUID> tabs;
    for (int n = 0; n < 5; ++n)
        tabs.push_back(browser->openTab(*URL::parse("http://127.0.0.1:9/" + std::to_string(n))));
    const UUID first = browser->activeSpace().id;
    const UUID second = browser->createSpace("Second", std::nullopt, SpaceColor::green, std::nullopt);
    const UUID elsewhere = browser->openTab(*URL::parse("http://127.0.0.1:9/elsewhere"));
    browser->switchToSpace(first);
    BrowserWindowController& window = makeRealWindow();
    SidebarView& sidebar = window.sidebar();
    ASSERT_TRUE(runUntil([&] { return sidebar.tabRow(tabs.front()) && sidebar.tabRow(tabs.front())->get_mapped(); }));
    auto* list = findWidget<SidebarList>(sidebar);
    ASSERT_NE(list, nullptr);
    auto inList = [&] { return focus() && focus()->is_ancestor(*list); };
    auto describeFocus = [&] { return std::string(focus() ? G_OBJECT_TYPE_NAME(focus()->gobj()) : "nothing"); };
    // From the top row's menu button Tab reaches the list before the Archive,
    // and from the Archive Shift+Tab comes back into it.
    auto tabEntersTheList = [&] {
        sidebar.primaryMenuButton().grab_focus();
        ASSERT_TRUE(runUntil([&] { return focus() && focus()->is_ancestor(sidebar.primaryMenuButton()); }));
        for (int presses = 0; presses < 20 && !inList(); ++presses) {
            ASSERT_TRUE(press(GDK_KEY_Tab)) << "the focus stayed on " << describeFocus();
            ASSERT_NE(focus(), &sidebar.archiveButton()) << "Tab passed the list by";
        }
        ASSERT_TRUE(inList());
        sidebar.archiveButton().grab_focus();
        ASSERT_TRUE(runUntil([&] { return focus() == &sidebar.archiveButton(); }));
        ASSERT_TRUE(press(GDK_KEY_Tab, true));
        EXPECT_TRUE(inList()) << "Shift+Tab from the Archive went to " << describeFocus();
    };
    // Opens a row's menu with the mouse while the page has the keys, and picks an entry from it.
    auto pickFromRowsMenu = [&](const UUID& tab, const std::string& entry) {
        window.webContent().focusPage();
        TabRow* row = nullptr;
        ASSERT_TRUE(runUntil([&] { return (row = sidebar.tabRow(tab)) && row->get_mapped() && row->get_width() > 0; }));
        ASSERT_TRUE(clickAt(GTK_WIDGET(row->gobj()), row->get_width() / 2.0, row->get_height() / 2.0, 3));
        GtkPopoverMenu* menu = nullptr;
        ASSERT_TRUE(runUntil([&] { return (row = sidebar.tabRow(tab)) && (menu = shownMenuOf(*row)) != nullptr; }));
        ASSERT_TRUE(pickMenuItem(menu, entry));
    };

    for (std::size_t round = 0; round < 2; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const UUID favorite = tabs[2 * round], pinned = tabs[2 * round + 1];
        pickFromRowsMenu(favorite, "Add to Favorites");
        EXPECT_TRUE(runUntil([&] {
            FavoriteTile* tile = sidebar.favoritesGrid().tile(favorite);
            return tile && focus() == tile;
        })) << "the keys are on " << describeFocus();
        tabEntersTheList();

        pickFromRowsMenu(pinned, "Pin Tab");
        EXPECT_TRUE(runUntil([&] { return browser->tab(pinned)->isPinned() && focus() == sidebar.tabRow(pinned); }))
            << "the keys are on " << describeFocus();
        tabEntersTheList();
    }
    // The next Space's list takes Tab as well.
    browser->switchToSpace(second);
    ASSERT_TRUE(runUntil([&] { return sidebar.tabRow(elsewhere) && sidebar.tabRow(elsewhere)->get_mapped(); }));
    tabEntersTheList();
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

// The arrows walk the Favorites' tiles and the rows without losing the ring:
// Right and Left go between tiles; Up at the top, and Left or Right on a
// row, leave the focus where it is.
TEST_F(SidebarKeyboardTest, TheArrowsWalkTilesAndRowsWithoutLosingTheRing) {
    open();
    const UUID left = browser->openTab(*URL::parse("http://127.0.0.1:9/left"));
    browser->addToFavorites(left);
    const UUID right = browser->openTab(*URL::parse("http://127.0.0.1:9/right"));
    browser->addToFavorites(right);
    const UUID plain = browser->openTab(*URL::parse("http://127.0.0.1:9/plain"));
    BrowserWindowController& window = makeRealWindow();
    SidebarView& sidebar = window.sidebar();
    ASSERT_TRUE(runUntil([&] { return sidebar.tabRow(plain) && sidebar.tabRow(plain)->get_mapped(); }));
    FavoriteTile* leftTile = sidebar.favoritesGrid().tile(left);
    FavoriteTile* rightTile = sidebar.favoritesGrid().tile(right);
    TabRow* row = sidebar.tabRow(plain);
    ASSERT_TRUE(leftTile && rightTile && row);
    // Side by side, as laid out.
    ASSERT_TRUE(runUntil([&] {
        return leftTile->get_mapped() && rightTile->get_mapped() && rightTile->get_width() > 0 &&
               leftTile->get_allocation().get_x() < rightTile->get_allocation().get_x();
    }));
    leftTile->grab_focus();
    ASSERT_TRUE(runUntil([&] { return focus() == leftTile; }));

    struct Step {
        guint key;
        Gtk::Widget* lands;
    };
    const std::vector<Step> steps = {
        {GDK_KEY_Right, rightTile}, {GDK_KEY_Left, leftTile}, {GDK_KEY_Up, leftTile},
        {GDK_KEY_Right, rightTile}, {GDK_KEY_Up, rightTile},  {GDK_KEY_Down, nullptr},  // New Tab
        {GDK_KEY_Down, row},        {GDK_KEY_Left, row},      {GDK_KEY_Right, row},
        {GDK_KEY_Up, nullptr},  // New Tab again: every key before was handled
    };
    for (std::size_t n = 0; n < steps.size(); ++n) {
        const Step& step = steps[n];
        SCOPED_TRACE("step " + std::to_string(n) + ": " + gdk_keyval_name(step.key));
        ASSERT_TRUE(pressKey(GTK_WINDOW(window.window().gobj()), step.key));
        auto landed = [&] {
            Gtk::Widget* now = focus();
            if (!now) return false;
            if (step.lands) return now == step.lands;
            return now->get_tooltip_text() == "New Tab (Ctrl+T)";
        };
        EXPECT_TRUE(runUntil(landed)) << "the focus is on "
                                      << (focus() ? G_OBJECT_TYPE_NAME(focus()->gobj()) : "nothing");
        EXPECT_TRUE(focus() && focus()->has_visible_focus());
    }
}

// Tab past a page's last link goes on to the sidebar's first stop, Shift+Tab
// from there comes back into the page, and Shift+Tab before the page's first
// link goes to the sidebar's last stop; each time the keys work where they land.
TEST_F(SidebarKeyboardTest, TabLeavesThePageForTheSidebarBothWays) {
    LocalServer server{std::map<std::string, Resource>{
        {"/links",
         {"<html><head><title>Links</title></head>"
          "<body><a id=one href='#1'>one</a> <a id=two href='#2'>two</a></body></html>"}}}};
    open();
    const UUID tab = browser->openTab(*URL::parse(server.url("/links")));
    BrowserWindowController& window = makeRealWindow();
    SidebarView& sidebar = window.sidebar();
    ASSERT_TRUE(runUntil([&] { return browser->tab(tab)->pageTitle == "Links"; }));
    auto* page = WEBKIT_WEB_VIEW(window.webContent().panes().at(tab)->webView());
    auto inPage = [&] {
        return focus() && (focus()->gobj() == GTK_WIDGET(page) || focus()->is_ancestor(*Glib::wrap(GTK_WIDGET(page))));
    };
    ASSERT_TRUE(window.webContent().focusPage());
    ASSERT_TRUE(runUntil([&] { return inPage(); }));
    std::string active;
    auto pageFocusOn = [&](const std::string& id) {
        return runUntil([&] { return (active = pageResult(page, "return document.activeElement.id;")) == id; });
    };
    // One key at a time, each after the page has answered the one before.
    auto walk = [&](const std::vector<std::string>& links, bool backward) {
        for (const std::string& link : links) {
            ASSERT_TRUE(pressKey(GTK_WINDOW(window.window().gobj()), GDK_KEY_Tab, backward));
            ASSERT_TRUE(pageFocusOn(link))
                << "the page's focus is on '" << active << "', not '" << link << "'; the window's on "
                << (focus() ? G_OBJECT_TYPE_NAME(focus()->gobj()) : "nothing");
        }
    };
    walk({"one", "two"}, false);
    ASSERT_TRUE(pressKey(GTK_WINDOW(window.window().gobj()), GDK_KEY_Tab));
    ASSERT_TRUE(runUntil([&] { return !inPage(); }))
        << "the focus stayed in the page on " << G_OBJECT_TYPE_NAME(focus()->gobj());
    Gtk::Widget& menuButton = sidebar.primaryMenuButton();
    EXPECT_TRUE(runUntil([&] { return focus() && (focus() == &menuButton || focus()->is_ancestor(menuButton)); }))
        << "the focus went to " << (focus() ? G_OBJECT_TYPE_NAME(focus()->gobj()) : "nothing");

    // Back into the page, where Shift+Tab walks the links again from the last.
    ASSERT_TRUE(press(GDK_KEY_Tab, true));
    ASSERT_TRUE(runUntil([&] { return inPage(); }));
    walk({"two", "one"}, true);
    ASSERT_TRUE(pressKey(GTK_WINDOW(window.window().gobj()), GDK_KEY_Tab, true));
    ASSERT_TRUE(runUntil([&] { return !inPage(); }));
    Gtk::Widget* last = focus();
    EXPECT_TRUE(last->is_ancestor(sidebar));
    EXPECT_TRUE(runUntil([&] { return last->has_visible_focus(); }));
    // The sidebar's last stop: Tab from there goes back into the page.
    ASSERT_TRUE(press(GDK_KEY_Tab));
    EXPECT_TRUE(runUntil([&] { return inPage(); })) << "Tab went on to " << G_OBJECT_TYPE_NAME(focus()->gobj());
}

}  // namespace
}  // namespace korvalin::guitest
