#include <gtest/gtest.h>
#include <gtkmm/paned.h>

#include <algorithm>
#include <string>
#include <vector>

#include "extensionviews/ExtensionsBar.h"
#include "gui/BrowserWindowFixture.h"
#include "gui/MainLoop.h"
#include "gui/WidgetSearch.h"
#include "sidebar/NavigationButton.h"
#include "sidebar/SidebarView.h"
#include "window/SidebarWidth.h"

namespace korvalin::guitest {
namespace {

// The furthest right edge of any widget in the sidebar, in `in`'s
// coordinates, leaving out what scrolls inside a scrolled window (it may be
// wider than its view) and what is not shown.
struct Overflow {
    double right = 0;
    std::string culprit;
};
void widestPart(GtkWidget* widget, GtkWidget* in, Overflow& found) {
    for (GtkWidget* child = gtk_widget_get_first_child(widget); child; child = gtk_widget_get_next_sibling(child)) {
        if (!gtk_widget_get_mapped(child) || GTK_IS_NATIVE(child)) continue;
        graphene_rect_t bounds = boundsIn(child, in);
        if (bounds.origin.x + bounds.size.width > found.right) {
            found.right = bounds.origin.x + bounds.size.width;
            found.culprit = G_OBJECT_TYPE_NAME(child);
        }
        if (!GTK_IS_SCROLLED_WINDOW(child)) widestPart(child, in, found);
    }
}

class SidebarWidthTest : public BrowserWindowTest {
protected:
    // A window `width` wide whose sidebar holds what asks for room: a long
    // title and address, several Spaces, a pinned tab and a Favorite.
    Gtk::Paned& showWindow(int width) {
        open();
        for (int space = 0; space < 6; ++space)
            browser->createSpace("Space " + std::to_string(space), std::nullopt, SpaceColor::green, std::nullopt);
        browser->switchToSpace(browser->spaces().front().id);
        const UUID favorite = browser->openTab(*URL::parse("http://127.0.0.1:9/favorite"));
        browser->addToFavorites(favorite);
        const UUID pinned = browser->openTab(*URL::parse("http://127.0.0.1:9/pinned"));
        browser->pinTab(pinned);
        browser->openTab(*URL::parse("http://127.0.0.1:9/" + std::string(120, 'a') + "?" + std::string(80, 'q')));
        makeHiddenWindow();
        // Xvfb has no window manager: the size asked before mapping is the size it gets.
        controller->window().set_default_size(width, 500);
        controller->show();
        auto* split = findWidget<Gtk::Paned>(controller->window());
        if (!split) throw std::runtime_error("no paned");
        EXPECT_TRUE(runUntil([&] { return split->get_width() > 0 && widthOf(controller->sidebar()) > 0; }));
        return *split;
    }
    // The width the sidebar takes in the window, its margins inside.
    int widthOf(Gtk::Widget& widget) {
        return static_cast<int>(
            boundsIn(GTK_WIDGET(widget.gobj()), GTK_WIDGET(controller->window().gobj())).size.width);
    }
    // Moves the divider as a drag does (the paned clamps the position to what
    // its children allow) and waits for the layout that follows.
    int dragTo(Gtk::Paned& split, int position) {
        GdkFrameClock* clock = gtk_widget_get_frame_clock(GTK_WIDGET(split.gobj()));
        const gint64 before = gdk_frame_clock_get_frame_counter(clock);
        split.set_position(position);
        split.queue_allocate();
        SidebarView& sidebar = controller->sidebar();
        // Laid out once the frame after the change was drawn.
        EXPECT_TRUE(runUntil([&] {
            return gdk_frame_clock_get_frame_counter(clock) > before + 1 && widthOf(sidebar) == split.get_position();
        }));
        return widthOf(sidebar);
    }
};

TEST_F(SidebarWidthTest, TheSidebarGoesDownTo200AndNothingInItAsksForMore) {
    Gtk::Paned& split = showWindow(600);
    SidebarView& sidebar = controller->sidebar();
    // The window's frame takes a few pixels of the 600.
    ASSERT_NEAR(split.get_width(), 600, 12);

    int minimum = 0, natural = 0, ignored = 0;
    gtk_widget_measure(GTK_WIDGET(sidebar.gobj()), GTK_ORIENTATION_HORIZONTAL, -1, &minimum, &natural, &ignored,
                       &ignored);
    EXPECT_LE(minimum, SidebarWidth::minimum);

    EXPECT_EQ(dragTo(split, 150), SidebarWidth::minimum);
    EXPECT_EQ(dragTo(split, SidebarWidth::minimum), SidebarWidth::minimum);
    Overflow overflow;
    GtkWidget* window = GTK_WIDGET(controller->window().gobj());
    widestPart(GTK_WIDGET(sidebar.gobj()), window, overflow);
    const graphene_rect_t bounds = boundsIn(GTK_WIDGET(sidebar.gobj()), window);
    EXPECT_LE(overflow.right, bounds.origin.x + bounds.size.width + 0.5)
        << overflow.culprit << " reaches past the sidebar";
    EXPECT_GE(widthOf(controller->webContent().view()), split.get_width() - SidebarWidth::minimum - 2);

    // Wider than the page allows: the page keeps its minimum.
    const int widest = dragTo(split, 500);
    EXPECT_LE(widest, split.get_width() - SidebarWidth::pageMinimum);
    EXPECT_GE(widthOf(controller->webContent().view()), SidebarWidth::pageMinimum);
}

// The top row's controls at every width the sidebar can take: each one whole,
// inside the sidebar and outside any scroller's cut, 2 apart, and the window
// buttons a little further from Reload.
TEST_F(SidebarWidthTest, EveryTopRowControlStaysWholeAndApartAtEveryWidth) {
    Gtk::Paned& split = showWindow(1000);
    SidebarView& sidebar = controller->sidebar();
    auto* bar = findWidget<ExtensionsBar>(sidebar);
    auto* endControls = findWidget(GTK_WIDGET(sidebar.gobj()), [](GtkWidget* widget) {
        return GTK_IS_WINDOW_CONTROLS(widget) &&
               gtk_window_controls_get_side(GTK_WINDOW_CONTROLS(widget)) == GTK_PACK_END;
    });
    ASSERT_NE(bar, nullptr);
    ASSERT_NE(endControls, nullptr);
    std::vector<std::pair<std::string, GtkWidget*>> controls{
        {"main menu", GTK_WIDGET(sidebar.primaryMenuButton().gobj())},
        {"extensions", GTK_WIDGET(bar->menuButton().gobj())}};
    for (NavigationButton* button : findWidgets<NavigationButton>(sidebar))
        controls.emplace_back(G_OBJECT_TYPE_NAME(button->gobj()), GTK_WIDGET(button->gobj()));
    for (GtkWidget* child = gtk_widget_get_first_child(endControls); child; child = gtk_widget_get_next_sibling(child))
        if (GTK_IS_BUTTON(child)) controls.emplace_back("window button", child);
    ASSERT_EQ(controls.size(), 5u + 3u) << "main menu, extensions, three navigation and three window buttons";
    GtkWidget* window = GTK_WIDGET(controller->window().gobj());

    for (int width : {SidebarWidth::minimum, 215, 240, 300, SidebarWidth::maximum}) {
        SCOPED_TRACE(width);
        ASSERT_EQ(dragTo(split, width), width);
        const graphene_rect_t inside = boundsIn(GTK_WIDGET(sidebar.gobj()), window);
        std::vector<std::pair<graphene_rect_t, std::string>> places;
        for (auto& [name, control] : controls) {
            ASSERT_TRUE(gtk_widget_get_mapped(control)) << name;
            const graphene_rect_t place = boundsIn(control, window);
            EXPECT_GE(place.size.width, 20) << name;
            EXPECT_GE(place.origin.x, inside.origin.x - 0.5) << name;
            EXPECT_LE(place.origin.x + place.size.width, inside.origin.x + inside.size.width + 0.5) << name;
            // A scroller shows only what lies within its own bounds.
            for (GtkWidget* up = gtk_widget_get_parent(control); up; up = gtk_widget_get_parent(up)) {
                if (!GTK_IS_SCROLLED_WINDOW(up)) continue;
                const graphene_rect_t view = boundsIn(up, window);
                EXPECT_GE(place.origin.x, view.origin.x - 0.5) << name << " is cut by its scroller";
                EXPECT_LE(place.origin.x + place.size.width, view.origin.x + view.size.width + 0.5)
                    << name << " is cut by its scroller";
            }
            places.emplace_back(place, name);
        }
        std::sort(places.begin(), places.end(),
                  [](const auto& a, const auto& b) { return a.first.origin.x < b.first.origin.x; });
        for (std::size_t i = 1; i < places.size(); ++i) {
            const double gap =
                places[i].first.origin.x - (places[i - 1].first.origin.x + places[i - 1].first.size.width);
            const bool beforeWindowButtons =
                places[i].second == "window button" && places[i - 1].second != "window button";
            EXPECT_GE(gap, beforeWindowButtons ? 4 : 2) << places[i - 1].second << " and " << places[i].second;
        }
    }
}

// A small window keeps room for its page; the sidebar gives way first.
TEST_F(SidebarWidthTest, ASmallWindowKeepsItsPage) {
    Gtk::Paned& split = showWindow(450);
    ASSERT_TRUE(runUntil([&] { return controller->webContent().view().get_width() > 0; }));
    EXPECT_GE(widthOf(controller->webContent().view()), SidebarWidth::pageMinimum);
    EXPECT_LE(widthOf(controller->sidebar()), SidebarWidth::minimum);
    EXPECT_LE(widthOf(controller->sidebar()) + widthOf(controller->webContent().view()), split.get_width());
}

}  // namespace
}  // namespace korvalin::guitest
