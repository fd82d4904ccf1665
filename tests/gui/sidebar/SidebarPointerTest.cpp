// What the mouse does to the sidebar's rows and tiles in a real window,
// through the X server.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "downloads/DownloadsButton.h"
#include "gui/BrowserWindowFixture.h"
#include "gui/LocalServer.h"
#include "gui/MainLoop.h"
#include "gui/WidgetSearch.h"
#include "sidebar/FavoriteTile.h"
#include "sidebar/SidebarView.h"
#include "sidebar/TabRow.h"

// Last: the X headers they bring define names the application's headers use.
#include "gui/KeyPresses.h"
#include "gui/PointerClicks.h"

namespace korvalin::guitest {
namespace {

// A page whose title counts up while it is open, as a mail page's unread count does.
const char* countingPage =
    "<html><head><title>(0) Inbox</title></head><body>Mail<script>"
    "let n = 0; setInterval(() => { document.title = '(' + (++n) + ') Inbox'; }, 150);"
    "</script></body></html>";

class SidebarPointerTest : public BrowserWindowTest {
protected:
    FavoriteTile* tileOf(const UUID& id) {
        for (FavoriteTile* tile : findWidgets<FavoriteTile>(controller->sidebar()))
            if (tile->data().tab.id == id) return tile;
        return nullptr;
    }

    LocalServer server{std::map<std::string, Resource>{
        {"/inbox", {countingPage}}, {"/still", {"<html><head><title>Still</title></head><body>Still</body></html>"}}}};
};

// Every rebind of a tile whose page keeps renaming itself must leave its menu
// working, so a right-click opens it whichever title the tile shows then.
TEST_F(SidebarPointerTest, ARightClickOpensTheMenuOfAFavoriteWhoseTitleKeepsChanging) {
    open();
    const UUID counting = browser->openTab(*URL::parse(server.url("/inbox")));
    browser->addToFavorites(counting);
    const UUID still = browser->openTab(*URL::parse(server.url("/still")));
    browser->addToFavorites(still);
    makeHiddenWindow();
    controller->window().set_default_size(600, 700);
    controller->show();
    browser->showTab(counting);
    // The page has renamed itself a few times: the tile was bound again each time.
    ASSERT_TRUE(runUntil(
        [&] {
            return browser->tab(counting) && browser->tab(counting)->title().starts_with("(") &&
                   browser->tab(counting)->title() != "(0) Inbox" && browser->tab(counting)->title() != "(1) Inbox";
        },
        std::chrono::seconds(40)));

    for (const UUID& id : {counting, still, counting}) {
        FavoriteTile* tile = nullptr;
        ASSERT_TRUE(runUntil([&] { return (tile = tileOf(id)) && tile->get_mapped() && tile->get_width() > 0; }));
        const std::string before = browser->tab(counting)->title();
        ASSERT_TRUE(clickAt(GTK_WIDGET(tile->gobj()), tile->get_width() / 2.0, tile->get_height() / 2.0, 3));
        EXPECT_TRUE(runUntil([&] { return (tile = tileOf(id)) && shownContextMenu(GTK_WIDGET(tile->gobj())); },
                             std::chrono::seconds(10)))
            << "no menu on the tile of " << browser->tab(id)->title();
        if (id == counting) {
            // Still open while the title goes on changing under it, with no tooltip
            // over it: a tooltip shown beside an open menu makes a compositor close the menu.
            ASSERT_TRUE(runUntil([&] { return browser->tab(counting)->title() != before; }));
            EXPECT_TRUE(tile && shownContextMenu(GTK_WIDGET(tile->gobj())));
            EXPECT_TRUE(tile && !tile->get_has_tooltip()) << "the tooltip came back over the open menu";
        }
        if (tile)
            if (GtkPopoverMenu* menu = shownContextMenu(GTK_WIDGET(tile->gobj()))) {
                gtk_popover_popdown(GTK_POPOVER(menu));
                ASSERT_TRUE(runUntil([&] { return !gtk_widget_get_mapped(GTK_WIDGET(menu)); }));
            }
        // Once the menu is gone the tooltip is back, with the title the tile shows now.
        if (id == counting) {
            EXPECT_TRUE(runUntil([&] {
                return (tile = tileOf(id)) && tile->get_has_tooltip() &&
                       tile->get_tooltip_text().raw() == browser->tab(counting)->title();
            }));
        }
    }
}

// The drag the widget's drag source has started, if any.
GdkDrag* currentDrag(Gtk::Widget& widget) {
    GListModel* controllers = gtk_widget_observe_controllers(widget.gobj());
    GdkDrag* drag = nullptr;
    for (guint i = 0; !drag && i < g_list_model_get_n_items(controllers); ++i) {
        GObject* controller = G_OBJECT(g_list_model_get_item(controllers, i));
        if (GTK_IS_DRAG_SOURCE(controller)) drag = gtk_drag_source_get_drag(GTK_DRAG_SOURCE(controller));
        g_object_unref(controller);
    }
    g_object_unref(controllers);
    return drag;
}

// Presses the left button on the widget and moves the pointer down by steps,
// through the X server, until a drag has started; the button stays down.
GdkDrag* startDragging(Gtk::Widget& widget) {
    using FakeButton = int (*)(Display*, unsigned int, int, unsigned long);
    static void* xtest = dlopen("libXtst.so.6", RTLD_NOW);
    auto fakeButton = xtest ? reinterpret_cast<FakeButton>(dlsym(xtest, "XTestFakeButtonEvent")) : nullptr;
    const double x = widget.get_width() / 2.0, y = widget.get_height() / 2.0;
    if (!fakeButton || !movePointerTo(GTK_WIDGET(widget.gobj()), x, y)) return nullptr;
    Display* display = gdk_x11_display_get_xdisplay(widget.get_display()->gobj());
    fakeButton(display, 1, True, 0);
    XFlush(display);
    GdkDrag* drag = nullptr;
    for (int step = 1; step <= 12 && !drag; ++step) {
        runUntil([] { return false; }, std::chrono::milliseconds(50));
        movePointerTo(GTK_WIDGET(widget.gobj()), x + step, y + 4 * step);
        runUntil([&] { return (drag = currentDrag(widget)) != nullptr; }, std::chrono::milliseconds(300));
    }
    return drag;
}

void releaseButton(Gtk::Widget& widget) {
    using FakeButton = int (*)(Display*, unsigned int, int, unsigned long);
    static void* xtest = dlopen("libXtst.so.6", RTLD_NOW);
    auto fakeButton = reinterpret_cast<FakeButton>(dlsym(xtest, "XTestFakeButtonEvent"));
    Display* display = gdk_x11_display_get_xdisplay(widget.get_display()->gobj());
    fakeButton(display, 1, False, 0);
    XFlush(display);
}

// A dragged row or tile is carried as its own picture, never as the ID that
// travels with it.
TEST_F(SidebarPointerTest, ADraggedRowOrTileShowsItsOwnPictureUnderThePointer) {
    open();
    const UUID favorite = browser->openTab(*URL::parse(server.url("/still")));
    browser->addToFavorites(favorite);
    const UUID tab = browser->openTab(*URL::parse(server.url("/still")));
    makeHiddenWindow();
    controller->window().set_default_size(600, 700);
    controller->show();

    auto rowOf = [&](const UUID& id) -> Gtk::Widget* {
        if (id == favorite) return tileOf(id);
        return controller->sidebar().tabRow(id);
    };
    for (const UUID& id : {tab, favorite}) {
        Gtk::Widget* row = nullptr;
        ASSERT_TRUE(runUntil([&] { return (row = rowOf(id)) && row->get_mapped() && row->get_width() > 0; }));
        GdkDrag* drag = startDragging(*row);
        ASSERT_NE(drag, nullptr) << "no drag started";
        GtkWidget* icon = gtk_drag_icon_get_child(GTK_DRAG_ICON(gtk_drag_icon_get_for_drag(drag)));
        ASSERT_NE(icon, nullptr);
        if (GTK_IS_LABEL(icon)) ADD_FAILURE() << "the drag shows the text " << gtk_label_get_text(GTK_LABEL(icon));
        ASSERT_TRUE(GTK_IS_PICTURE(icon)) << G_OBJECT_TYPE_NAME(icon);
        GdkPaintable* picture = gtk_picture_get_paintable(GTK_PICTURE(icon));
        ASSERT_NE(picture, nullptr);
        // The row as drawn, its padding included.
        const graphene_rect_t drawn = boundsIn(GTK_WIDGET(row->gobj()), GTK_WIDGET(row->gobj()));
        EXPECT_EQ(gdk_paintable_get_intrinsic_width(picture), static_cast<int>(drawn.size.width));
        EXPECT_EQ(gdk_paintable_get_intrinsic_height(picture), static_cast<int>(drawn.size.height));
        releaseButton(*row);
        ASSERT_TRUE(runUntil([&] { return currentDrag(*row) == nullptr; }));
    }
    // Let go where it started: nothing moved.
    EXPECT_EQ(browser->favorites().size(), 1u);
}

// Escape closes a menu or popover while the pointer rests where it was and
// the window lays out meanwhile (a page in it retitles itself); the next click
// goes to what is under the pointer, never to the hidden popover. Each round
// the page has the keys first, as when the user comes from reading it.
TEST_F(SidebarPointerTest, AClickAfterEscapeClosedAPopoverReachesWhatIsUnderThePointer) {
    open();
    const UUID below = browser->openTab(*URL::parse(server.url("/still")));
    const UUID menuRow = browser->openTab(*URL::parse(server.url("/still")));
    const UUID shown = browser->openTab(*URL::parse(server.url("/inbox")));
    makeHiddenWindow();
    controller->window().set_default_size(600, 700);
    controller->show();
    ASSERT_TRUE(runUntil([&] { return controller->window().is_active(); }));
    SidebarView& sidebar = controller->sidebar();
    auto* downloadsButton = childWidget<DownloadsButton>(sidebar.slot(SidebarView::Slot::downloadsButton));
    ASSERT_NE(downloadsButton, nullptr);

    auto pause = [](std::chrono::milliseconds time) { runUntil([] { return false; }, time); };
    auto showTheRetitlingPageWithTheKeys = [&] {
        browser->showTab(shown);
        GtkWidget* page = nullptr;
        return runUntil([&] {
                   auto pane = controller->webContent().panes().find(shown);
                   page = pane == controller->webContent().panes().end() ? nullptr : pane->second->webView();
                   return page && gtk_widget_get_mapped(page) && gtk_widget_get_width(page) > 0;
               }) &&
               clickAt(page, 40, 40) && runUntil([&] {
                   return controller->window().get_focus() && controller->window().get_focus()->gobj() == page;
               });
    };
    // Clicks the middle of `widget` once the pointer has rested on it a moment, as a hand does.
    auto clickMiddle = [&](Gtk::Widget* widget, unsigned button) {
        if (!widget) return false;
        GtkWidget* target = GTK_WIDGET(widget->gobj());
        const double x = widget->get_width() / 2.0, y = widget->get_height() / 2.0;
        if (!movePointerTo(target, x, y)) return false;
        pause(std::chrono::milliseconds(300));
        return clickAt(target, x, y, button);
    };
    // Leaves the shown popover open a moment, as a user reads it, then types Escape.
    auto escape = [&](GtkWidget* popover) {
        pause(std::chrono::seconds(1));
        return typeKey(gtk_widget_get_display(popover), GDK_KEY_Escape) &&
               runUntil([&] { return !gtk_widget_get_mapped(popover); });
    };
    auto rowMenu = [&] {
        TabRow* row = sidebar.tabRow(menuRow);
        return row ? shownContextMenu(GTK_WIDGET(row->gobj())) : nullptr;
    };
    auto openTheRowsMenu = [&] {
        GtkPopoverMenu* menu = nullptr;
        return clickMiddle(sidebar.tabRow(menuRow), 3) && runUntil([&] { return (menu = rowMenu()) != nullptr; }) &&
               escape(GTK_WIDGET(menu));
    };

    // Each round leaves the chance to the window's timing again.
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        // The row below lies under where the row's menu was.
        ASSERT_TRUE(showTheRetitlingPageWithTheKeys());
        ASSERT_TRUE(openTheRowsMenu());
        ASSERT_TRUE(clickMiddle(sidebar.tabRow(below), 1));
        EXPECT_TRUE(runUntil([&] { return browser->focusedTab() && browser->focusedTab()->id == below; }))
            << "the click on the row below went nowhere";

        ASSERT_TRUE(showTheRetitlingPageWithTheKeys());
        ASSERT_TRUE(openTheRowsMenu());
        ASSERT_TRUE(clickMiddle(sidebar.tabRow(menuRow), 3));
        EXPECT_TRUE(runUntil([&] { return rowMenu() != nullptr; })) << "the right-click on the same row opened nothing";
        if (GtkPopoverMenu* menu = rowMenu()) gtk_popover_popdown(GTK_POPOVER(menu));

        // The Archive button lies beside the Downloads button, under the edge of its popover.
        ASSERT_TRUE(showTheRetitlingPageWithTheKeys());
        ASSERT_TRUE(clickMiddle(downloadsButton, 1));
        Gtk::Popover* downloads = downloadsButton->get_popover();
        ASSERT_TRUE(runUntil([&] { return downloads->get_mapped(); }));
        ASSERT_TRUE(escape(GTK_WIDGET(downloads->gobj())));
        ASSERT_TRUE(clickMiddle(&sidebar.archiveButton(), 1));
        EXPECT_TRUE(runUntil([&] { return sidebar.archivePopover().get_mapped(); }))
            << "the click on the Archive button went nowhere";
        sidebar.archivePopover().popdown();
        ASSERT_TRUE(runUntil([&] { return !sidebar.archivePopover().get_mapped(); }));
    }
}

}  // namespace
}  // namespace korvalin::guitest
