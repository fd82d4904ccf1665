#include <gtest/gtest.h>

#include <chrono>
#include <functional>

#include "extensionviews/ExtensionsBar.h"
#include "gui/BrowserWindowFixture.h"
#include "gui/MainLoop.h"
#include "gui/WidgetSearch.h"
#include "sidebar/SpaceIcon.h"
#include "sidebar/SplitMember.h"
#include "sidebar/SplitRow.h"
#include "sidebar/TabRow.h"

// Last: the X headers they bring define names the application's headers use.
#include "gui/KeyPresses.h"
#include "gui/PointerClicks.h"

namespace korvalin::guitest {
namespace {

// The window's tooltip while one is shown.
GtkWidget* shownTooltip(Gtk::Window& window) {
    const GType tooltipType = g_type_from_name("GtkTooltipWindow");
    for (GtkWidget* child = gtk_widget_get_first_child(GTK_WIDGET(window.gobj())); child;
         child = gtk_widget_get_next_sibling(child))
        if (G_TYPE_CHECK_INSTANCE_TYPE(child, tooltipType) && gtk_widget_get_mapped(child)) return child;
    return nullptr;
}

// The first shown popover that `owner` opened, its own or a menu's.
GtkWidget* shownPopoverOf(GtkWidget* owner) {
    return findWidget(owner, [](GtkWidget* widget) { return GTK_IS_POPOVER(widget) && gtk_widget_get_mapped(widget); });
}

// Hovers the point (x, y) of `widget` until its tooltip shows; the pointer
// moves on a little while none does, as a hand would: a widget that takes the
// pointer only once its row is hovered asks for its tooltip on the next move.
bool hoverUntilTooltip(Gtk::Window& window, Gtk::Widget& widget, double x, double y) {
    for (int move = 1; move <= 6; ++move) {
        if (!movePointerTo(GTK_WIDGET(widget.gobj()), x - move % 2, y)) return false;
        if (runUntil([&] { return shownTooltip(window) != nullptr; }, std::chrono::seconds(move))) return true;
    }
    return false;
}

// A widget of the sidebar with a tooltip and a popover or menu, and the key
// that opens it once the widget has the keyboard focus, as a user reaches it.
struct Opener {
    const char* name;
    std::function<Gtk::Widget&(BrowserWindowController&)> widget;
    guint key;
    bool withShift;
};

class PopoverTooltipTest : public BrowserWindowTest, public testing::WithParamInterface<Opener> {};

// A tooltip closes when a popover or menu opens from its widget, and none
// comes back over the open popover while the pointer stays.
TEST_P(PopoverTooltipTest, ATooltipClosesWhenItsWidgetOpensAPopoverAndStaysAway) {
    open();
    browser->createSpace("Second", std::nullopt, SpaceColor::green, std::nullopt);
    const UUID closed = browser->openTab(*URL::parse("http://127.0.0.1:9/closed"));
    browser->closeTab(closed);
    browser->openTab(*URL::parse("http://127.0.0.1:9/"));
    BrowserWindowController& window = makeRealWindow();
    Gtk::Widget& owner = GetParam().widget(window);
    ASSERT_TRUE(runUntil([&] { return owner.get_mapped() && owner.get_width() > 0; }));
    const double x = owner.get_width() / 2.0, y = owner.get_height() / 2.0;

    // Hovered, the widget shows its tooltip after the usual delay.
    ASSERT_TRUE(hoverUntilTooltip(window.window(), owner, x, y));

    // The widget takes the keyboard focus, and its key opens the popover or menu.
    ASSERT_TRUE(owner.grab_focus());
    ASSERT_TRUE(pressKey(GTK_WINDOW(window.window().gobj()), GetParam().key, GetParam().withShift));
    ASSERT_TRUE(runUntil([&] { return shownPopoverOf(GTK_WIDGET(owner.gobj())) != nullptr; }));
    EXPECT_TRUE(runUntil([&] { return shownTooltip(window.window()) == nullptr; }));

    // The pointer moves on the widget for three times the tooltip's delay: no tooltip.
    ASSERT_TRUE(movePointerTo(GTK_WIDGET(owner.gobj()), x + 1, y));
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
    bool appeared = false;
    runUntil([&] {
        appeared = appeared || shownTooltip(window.window());
        return std::chrono::steady_clock::now() > until;
    });
    EXPECT_FALSE(appeared);
    GtkWidget* popover = shownPopoverOf(GTK_WIDGET(owner.gobj()));
    ASSERT_TRUE(popover);

    // Closed again, as the next test needs: a popover open as its window goes keeps the keyboard from the next window.
    gtk_popover_popdown(GTK_POPOVER(popover));
    EXPECT_TRUE(runUntil([&] { return !gtk_widget_get_mapped(popover); }));
}

INSTANTIATE_TEST_SUITE_P(
    SidebarWidgets, PopoverTooltipTest,
    testing::Values(
        Opener{"MainMenu", [](BrowserWindowController& window) -> Gtk::Widget& {
                   return window.sidebar().primaryMenuButton();
               }, GDK_KEY_Return, false},
        Opener{"Extensions", [](BrowserWindowController& window) -> Gtk::Widget& {
                   return findWidget<ExtensionsBar>(window.sidebar())->menuButton();
               }, GDK_KEY_Return, false},
        Opener{"SpaceIcon", [](BrowserWindowController& window) -> Gtk::Widget& {
                   return *findWidget<SpaceIcon>(window.sidebar());
               }, GDK_KEY_F10, true},
        Opener{"Archive", [](BrowserWindowController& window) -> Gtk::Widget& {
                   return window.sidebar().archiveButton();
               }, GDK_KEY_Return, false}),
    [](const testing::TestParamInfo<Opener>& info) { return std::string(info.param.name); });

// A tooltip shown over a split's members does not take their clicks: with the
// row above's tooltip showing, two clicks each show the member clicked.
TEST_F(BrowserWindowTest, ClicksOnSplitMembersWorkWhileATooltipShows) {
    open();
    const UUID left = browser->openTab(*URL::parse("http://127.0.0.1:9/left"));
    const UUID right = browser->openTab(*URL::parse("http://127.0.0.1:9/right"));
    const UUID split = *browser->createSplit({left, right});
    const UUID above = browser->openTab(*URL::parse("http://127.0.0.1:9/above"));
    browser->showTab(left);
    BrowserWindowController& window = makeRealWindow();
    SidebarView& sidebar = window.sidebar();
    ASSERT_TRUE(runUntil([&] {
        return sidebar.splitRow(split) && sidebar.splitRow(split)->get_mapped() && sidebar.tabRow(above) &&
               sidebar.tabRow(above)->get_mapped();
    }));
    Gtk::Widget& aboveRow = *sidebar.tabRow(above);
    std::vector<SplitMember*> members = findWidgets<SplitMember>(*sidebar.splitRow(split));
    ASSERT_EQ(members.size(), 2u);

    // The close button of the row above, hovered near its bottom edge, shows its tooltip over the split.
    auto* close = GTK_WIDGET(findWidget(GTK_WIDGET(aboveRow.gobj()), [](GtkWidget* widget) {
        const char* help = gtk_widget_get_tooltip_text(widget);
        return GTK_IS_BUTTON(widget) && help && std::string(help) == "Close Tab (Ctrl+W)";
    }));
    ASSERT_NE(close, nullptr);
    ASSERT_TRUE(runUntil([&] { return gtk_widget_get_width(close) > 0 && members[1]->get_width() > 0; }));
    ASSERT_TRUE(hoverUntilTooltip(window.window(), *Glib::wrap(close), gtk_widget_get_width(close) / 2.0,
                                  gtk_widget_get_height(close) - 1.0));

    auto shownSplit = [&]() -> std::optional<Split> {
        std::optional<SidebarItem> item = browser->visibleItem();
        const Split* shown = item ? item->asSplit() : nullptr;
        if (!shown || shown->id != split) return std::nullopt;
        return *shown;
    };
    ASSERT_TRUE(shownSplit());
    // The members stand in the split's order: the one not focused first, then the other one back.
    const std::vector<Tab> tabs = shownSplit()->tabs;
    const std::size_t first = tabs[0].id == shownSplit()->focusedTabID ? 1 : 0;
    for (std::size_t index : {first, 1 - first}) {
        SplitMember* member = members[index];
        ASSERT_TRUE(clickAt(GTK_WIDGET(member->gobj()), member->get_width() / 2.0, member->get_height() / 2.0));
        EXPECT_TRUE(runUntil([&] { return shownSplit() && shownSplit()->focusedTabID == tabs[index].id; }))
            << "the click on member " << index << " did nothing";
    }
}

}  // namespace
}  // namespace korvalin::guitest
