#include <gtest/gtest.h>
#include <gtkmm/box.h>
#include <gtkmm/window.h>

#include "gui/MainLoop.h"
#include "gui/WidgetSearch.h"
#include "platform/FaviconLoader.h"
#include "sidebar/ContextMenu.h"
#include "sidebar/TabRow.h"
#include "support/ModelFixtures.h"

namespace korvalin {
namespace {

using namespace korvalin::fixtures;

bool hasPopoverChild(Gtk::Widget& widget) {
    return guitest::childWidget<Gtk::Popover>(widget) != nullptr;
}

// A sidebar of many rows must not build a popover for each: rows come without one.
TEST(ContextMenuTest, ARowIsBuiltWithoutAPopover) {
    TabRowData data{makeTab("https://a.example/", "A page"), false, false, true, std::nullopt, std::nullopt, false,
                    SpaceColor::blue};
    TabRow row(data, TabRowActions{}, std::make_shared<FaviconLoader>());
    EXPECT_FALSE(hasPopoverChild(row));
}

// The first opening makes the popover on the widget with the menu of the
// moment; later openings reuse it with the menu made anew.
TEST(ContextMenuTest, TheFirstOpeningMakesThePopoverAndLaterOnesReuseIt) {
    Gtk::Window window;
    Gtk::Box box;
    box.set_size_request(100, 40);
    window.set_child(box);
    int entries = 1;
    {
        ContextMenu menu;
        menu.attach(box, [&] {
            auto model = Gio::Menu::create();
            for (int i = 0; i < entries; ++i) model->append("Entry", "row.close");
            return model;
        });
        window.present();
        ASSERT_TRUE(guitest::runUntil([&] { return box.get_width() > 0; }));
        EXPECT_EQ(menu.popover(), nullptr);
        EXPECT_FALSE(hasPopoverChild(box));

        menu.open(10, 10);
        Gtk::PopoverMenu* popover = menu.popover();
        ASSERT_NE(popover, nullptr);
        EXPECT_EQ(popover->get_parent(), &box);
        EXPECT_EQ(popover->get_menu_model()->get_n_items(), 1);
        popover->popdown();

        entries = 2;
        menu.open(20, 10);
        EXPECT_EQ(menu.popover(), popover);
        EXPECT_EQ(popover->get_menu_model()->get_n_items(), 2);
        popover->popdown();
    }
    // Gone with its owner, the box is left without it.
    EXPECT_FALSE(hasPopoverChild(box));
    window.unset_child();
}

}  // namespace
}  // namespace korvalin
