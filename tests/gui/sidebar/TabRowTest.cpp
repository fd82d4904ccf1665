/*
 * Measures a tab row before, during and after hovering, for a plain tab, a pinned tab at its own
 * address and a pinned tab that has moved away from it. Each row sits in a real window with the
 * sidebar's style applied, since sizes depend on the CSS.
 */
#include <gtest/gtest.h>
#include <gtkmm/window.h>

#include "gui/MainLoop.h"
#include "platform/FaviconLoader.h"
#include "sidebar/SidebarStyle.h"
#include "sidebar/TabRow.h"
#include "support/ModelFixtures.h"

namespace korvalin {
namespace {

using namespace korvalin::fixtures;

int naturalHeight(Gtk::Widget& widget) {
    int minimum = 0, natural = 0, ignored = 0;
    // A size of -1 asks for the height with no width given. The two baselines are not needed and
    // share one variable.
    widget.measure(Gtk::Orientation::VERTICAL, -1, minimum, natural, ignored, ignored);
    return natural;
}

// The close or unload button that hovering brings must not push the rows
// below down: the row keeps its height and its title its room.
TEST(TabRowTest, HoveringKeepsTheRowsSize) {
    auto style = makeSidebarStyle();
    auto display = Gdk::Display::get_default();
    Gtk::StyleContext::add_provider_for_display(display, style, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    Tab away = makePinnedTab("https://mail.example/");
    // The address now differs from the pinned one, which makes this the third case.
    away.url = url("https://mail.example/inbox");
    const Tab tabs[] = {makeTab("https://a.example/", "A page"), makePinnedTab("https://b.example/", "Pinned"), away};
    for (const Tab& tab : tabs) {
        Gtk::Window window;
        window.set_default_size(260, -1);
        TabRowData data{tab, false, false, true, std::nullopt, std::nullopt, false, SpaceColor::blue};
        auto* row = Gtk::make_managed<TabRow>(data, TabRowActions{}, std::make_shared<FaviconLoader>());
        window.set_child(*row);
        window.present();
        // Before allocation the width is 0, and comparing 0 with 0 would prove nothing.
        ASSERT_TRUE(guitest::runUntil([&] { return row->get_height() > 0; }));
        const int height = naturalHeight(*row);
        const int width = row->get_width();
        row->setHovered(true);
        EXPECT_EQ(naturalHeight(*row), height) << tab.title();
        EXPECT_EQ(row->get_width(), width);
        row->setHovered(false);
        EXPECT_EQ(naturalHeight(*row), height) << tab.title();
        window.destroy();
    }
    // The provider applies to the whole display, so leaving it would restyle widgets of later
    // tests in the same process.
    Gtk::StyleContext::remove_provider_for_display(display, style);
}

}  // namespace
}  // namespace korvalin
