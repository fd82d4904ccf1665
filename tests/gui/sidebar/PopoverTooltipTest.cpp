#include <gtest/gtest.h>

#include <chrono>
#include <functional>

#include "gui/BrowserWindowFixture.h"
#include "gui/MainLoop.h"
#include "gui/WidgetSearch.h"
#include "sidebar/SpaceIcon.h"
#include "sidebar/SpaceSwitcher.h"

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
    browser->openTab(*URL::parse("http://127.0.0.1:9/"));
    BrowserWindowController& window = makeRealWindow();
    Gtk::Widget& owner = GetParam().widget(window);
    ASSERT_TRUE(runUntil([&] { return owner.get_mapped() && owner.get_width() > 0; }));
    const double x = owner.get_width() / 2.0, y = owner.get_height() / 2.0;

    // Hovered, the widget shows its tooltip after the usual delay.
    ASSERT_TRUE(movePointerTo(GTK_WIDGET(owner.gobj()), x - 1, y));
    ASSERT_TRUE(movePointerTo(GTK_WIDGET(owner.gobj()), x, y));
    ASSERT_TRUE(runUntil([&] { return shownTooltip(window.window()) != nullptr; }));

    // Opened from the keyboard, as Return or Shift+F10 on the focused widget open it.
    owner.grab_focus();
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
    EXPECT_TRUE(shownPopoverOf(GTK_WIDGET(owner.gobj())));
}

INSTANTIATE_TEST_SUITE_P(
    SidebarWidgets, PopoverTooltipTest,
    testing::Values(
        Opener{"MainMenu", [](BrowserWindowController& window) -> Gtk::Widget& {
                   return window.sidebar().primaryMenuButton();
               }, GDK_KEY_Return, false}),
    [](const testing::TestParamInfo<Opener>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace korvalin::guitest
