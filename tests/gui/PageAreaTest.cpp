#include <gtest/gtest.h>
#include <gtkmm/window.h>

#include "gui/MainLoop.h"
#include "gui/StandInWebViews.h"
#include "support/StoreFixture.h"
#include "web/PaneSplitView.h"
#include "web/WebContentViewController.h"

namespace korvalin::guitest {
namespace {

using namespace korvalin::storetest;

// A window that shows the page area of a store whose visible item is a split
// of two tabs side by side at a quarter and three quarters.
class PageAreaTest : public StoreTest {
protected:
    PageAreaTest() {
        Profile profile{.id = UUID::random(), .name = "Default", .isDefault = true};
        Space space = makeSpace(profile.id);
        Split split = makeSplit({makeTab("https://left.example/"), makeTab("https://right.example/")});
        split.layout = SplitLayout::division(SplitAxis::horizontal,
                                             {SplitLayout::tab(split.tabs[0].id), SplitLayout::tab(split.tabs[1].id)},
                                             {0.25, 0.75});
        // The right tab starts focused, so that giving the focus to the left one is a change the
        // tests can see.
        split.focusedTabID = split.tabs[1].id;
        left = split.tabs[0].id;
        right = split.tabs[1].id;
        space.unpinnedItems = {SidebarItem::split(split)};
        space.visibleItemID = split.id;
        // The state is seeded before open(), and the page area is built last because it needs the
        // browser.
        seed({profile}, makeState(space));
        open();
        area = std::make_unique<WebContentViewController>(*browser, views);
        window.set_default_size(1009, 600);
        window.set_child(area->view());
        window.present();
    }
    ~PageAreaTest() override {
        // Members are destroyed in reverse order, so without these two steps the window would go
        // first, with the page area's view still its child.
        window.unset_child();
        area.reset();
    }

    // A widget has no width before its first layout. The size check comes first because at()
    // throws when the left pane is not there yet.
    bool panesAllocated() { return area->panes().size() == 2 && area->panes().at(left)->get_width() > 0; }

    UUID left, right;
    StandInWebViews views;
    std::unique_ptr<WebContentViewController> area;
    Gtk::Window window;
};

TEST_F(PageAreaTest, ShowsASplitAsPanesAtTheStoredFractions) {
    ASSERT_TRUE(runUntil([&] { return panesAllocated(); }));
    PaneView& leftPane = *area->panes().at(left);
    PaneView& rightPane = *area->panes().at(right);
    auto* split = dynamic_cast<PaneSplitView*>(leftPane.get_parent());
    ASSERT_NE(split, nullptr);
    // The divider's thickness comes off the width before the fractions apply: with 1000 pixels
    // left, the panes get 250 and 750. Rounding may shift each by a pixel, but together they must
    // fill the space exactly.
    int available = split->get_width() - PaneSplitView::dividerThickness;
    EXPECT_NEAR(leftPane.get_width(), available * 0.25, 1);
    EXPECT_NEAR(rightPane.get_width(), available * 0.75, 1);
    EXPECT_EQ(leftPane.get_width() + rightPane.get_width(), available);
    // The page sits inside the pane's margin.
    EXPECT_EQ(gtk_widget_get_width(views.views.at(left)), leftPane.get_width() - 2 * WebContentViewController::inset);

    // Only the focused pane of the split is outlined, and its finder is the focused one.
    EXPECT_TRUE(rightPane.isOutlined());
    EXPECT_FALSE(leftPane.isOutlined());
    EXPECT_EQ(area->focusedFinder(), &rightPane.finder());
}

TEST_F(PageAreaTest, FocusingAnotherPaneMovesTheOutlineWithoutRebuilding) {
    ASSERT_TRUE(runUntil([&] { return panesAllocated(); }));
    PaneView* leftPane = area->panes().at(left);
    // The same pane pointer and an unchanged request count show together that the pane was kept;
    // building the panes again would have to ask for their page views once more.
    int requests = views.requests;
    browser->showTab(left);
    ASSERT_TRUE(runUntil([&] { return leftPane->isOutlined(); }));
    EXPECT_EQ(area->panes().at(left), leftPane);
    EXPECT_FALSE(area->panes().at(right)->isOutlined());
    EXPECT_EQ(views.requests, requests);
}

TEST_F(PageAreaTest, APressOnAnotherPanesPageFocusesItsTab) {
    ASSERT_TRUE(runUntil([&] { return panesAllocated(); }));
    PaneView& leftPane = *area->panes().at(left);
    // focusPane is given points in the page area's coordinates, so the pane's centre is translated
    // into them.
    auto leftCentre = [&] {
        double x = 0, y = 0;
        leftPane.translate_coordinates(area->view(), leftPane.get_width() / 2.0, leftPane.get_height() / 2.0, x, y);
        return std::pair{x, y};
    };
    area->focusPane(2, leftCentre().second);  // the page area's margin
    EXPECT_EQ(browser->focusedTab()->id, right);
    auto [x, y] = leftCentre();
    // Half the width back from the centre is the pane's left edge, so this point lies 2 pixels
    // inside it: for a pane 250 wide centred at 130, the edge is 5 and the press is at 7. It
    // misses the page, so the focus stays on the right.
    area->focusPane(x - leftPane.get_width() / 2.0 + 2, y);  // the pane's own margin
    EXPECT_EQ(browser->focusedTab()->id, right);
    area->focusPane(x, y);
    // The focused tab changes within the call, while the outline follows only once the main loop
    // turns.
    EXPECT_EQ(browser->focusedTab()->id, left);
    ASSERT_TRUE(runUntil([&] { return leftPane.isOutlined(); }));
}

TEST_F(PageAreaTest, AShownFindBarSitsInThePagesTopRightCorner) {
    ASSERT_TRUE(runUntil([&] { return panesAllocated(); }));
    PaneView& pane = *area->panes().at(right);
    pane.finder().show();
    // The shown bar is expected as the pane's last child, which places it above the page when
    // drawn.
    auto* bar = dynamic_cast<FindBar*>(pane.get_last_child());
    ASSERT_NE(bar, nullptr);
    ASSERT_TRUE(runUntil([&] { return bar->get_width() > 0; }));
    double x = 0, y = 0;
    bar->translate_coordinates(pane, 0, 0, x, y);
    // Its margin included, the bar ends 4 pixels inside the pane's top-right corner.
    EXPECT_EQ(x + bar->get_width() + bar->get_margin_end(), pane.get_width() - WebContentViewController::inset);
    // The translated point is the bar's corner without its margin, so the margin is taken off to
    // reach the outer edge.
    EXPECT_EQ(y - bar->get_margin_top(), WebContentViewController::inset);
    pane.finder().hide();
    EXPECT_EQ(bar->get_parent(), nullptr);
}

TEST_F(PageAreaTest, NewFractionsMoveTheDividersAndKeepThePanes) {
    ASSERT_TRUE(runUntil([&] { return panesAllocated(); }));
    PaneView* leftPane = area->panes().at(left);
    // An open finder is state that a newly built pane would not have, so finding it still shown at
    // the end proves the pane survived.
    leftPane->finder().show();
    int before = leftPane->get_width();
    browser->resizeDivision({}, browser->visibleItem()->id(), {0.5, 0.5});
    // The stored fractions change before the widgets do; any width other than the old one means
    // the new layout has arrived.
    ASSERT_TRUE(runUntil([&] { return leftPane->get_width() != before; }));
    EXPECT_NEAR(leftPane->get_width(), area->panes().at(right)->get_width(), 1);
    EXPECT_EQ(area->panes().at(left), leftPane);
    EXPECT_TRUE(leftPane->finder().isShown());
}

TEST_F(PageAreaTest, ADividerDragIsSavedAsTheSplitsFractions) {
    ASSERT_TRUE(runUntil([&] { return panesAllocated(); }));
    auto* split = dynamic_cast<PaneSplitView*>(area->panes().at(left)->get_parent());
    int divider = area->panes().at(left)->get_width();
    // The left pane's width is also where the divider begins, measured across the split.
    ASSERT_TRUE(split->beginDrag(divider, 10));
    split->moveDrag(200, 0);
    split->endDrag();
    auto item = browser->visibleItem();
    const auto* division = item->asSplit()->layout.divisionNode();
    ASSERT_NE(division, nullptr);
    int available = split->get_width() - PaneSplitView::dividerThickness;
    // With 1000 pixels available and the divider at 250, a drag of 200 gives 450 / 1000 = 0.45.
    // The tolerance of 0.002 is then 2 pixels.
    EXPECT_NEAR(division->sizes[0], double(divider + 200) / available, 0.002);
}

TEST_F(PageAreaTest, ClosingThePanesTabsEmptiesThePageArea) {
    ASSERT_TRUE(runUntil([&] { return panesAllocated(); }));
    browser->closeSplit(browser->visibleItem()->id());
    ASSERT_TRUE(runUntil([&] { return area->panes().empty(); }));
    EXPECT_EQ(area->focusedFinder(), nullptr);
    // The split widget must leave the page area too, not just the entries in panes().
    EXPECT_EQ(area->view().get_first_child(), nullptr);
    EXPECT_TRUE(views.views.empty());  // no longer loaded, so discarded
}

TEST_F(PageAreaTest, ADividerDragReportsTheNewSharesOnceOnRelease) {
    ASSERT_TRUE(runUntil([&] { return panesAllocated(); }));
    auto* split = dynamic_cast<PaneSplitView*>(area->panes().at(left)->get_parent());
    ASSERT_NE(split, nullptr);
    std::vector<std::vector<double>> reported;
    // Assigning replaces a callback set earlier, so the reports of this drag land in the list
    // below.
    split->didResize = [&](const std::vector<double>& shares) { reported.push_back(shares); };
    int divider = area->panes().at(left)->get_width();

    EXPECT_FALSE(split->beginDrag(divider / 2.0, 10));  // a press inside a pane grabs nothing
    ASSERT_TRUE(split->beginDrag(divider + 2, 10));
    split->endDrag();
    EXPECT_TRUE(reported.empty());  // a press that moves nothing reports nothing

    // Presses slightly to either side of the divider's edge grab it, here 3 pixels before and
    // above 2 pixels after.
    ASSERT_TRUE(split->beginDrag(divider - 3, 10));
    split->moveDrag(100, 40);
    // Each move gives the distance from the press, not from the previous move: 100 and then 250
    // end at divider + 250, not divider + 350. The 3 pixels by which the press missed the edge do
    // not count either.
    split->moveDrag(250, 40);
    EXPECT_TRUE(reported.empty());
    split->endDrag();
    ASSERT_EQ(reported.size(), 1u);
    int available = split->get_width() - PaneSplitView::dividerThickness;
    EXPECT_NEAR(reported[0][0], double(divider + 250) / available, 0.002);
    EXPECT_NEAR(reported[0][0] + reported[0][1], 1.0, 1e-9);
    // The panes keep the dragged width after the release, to the pixel.
    ASSERT_TRUE(runUntil([&] { return area->panes().at(left)->get_width() == divider + 250; }));
}

}  // namespace
}  // namespace korvalin::guitest
