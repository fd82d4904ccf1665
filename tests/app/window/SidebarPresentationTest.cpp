/*
 * Checks three small pieces of sidebar logic: the limits of its width, the switch between
 * expanded, collapsed and peeking, and the watch that notices when the last item has gone. The
 * presentation's calls return whether they changed anything, so a repeated call gives false.
 */
#include <gtest/gtest.h>

#include "window/LastItemWatch.h"
#include "window/SidebarPresentation.h"
#include "window/SidebarWidth.h"

namespace korvalin {
namespace {

TEST(SidebarWidth, ClampsToItsRange) {
    // The range is 200 to 400: 120 is raised to 200, 320 stays and 900 is cut to 400.
    EXPECT_EQ(SidebarWidth::clamped(120), 200);
    EXPECT_EQ(SidebarWidth::clamped(320), 320);
    EXPECT_EQ(SidebarWidth::clamped(900), 400);
}

TEST(SidebarPresentation, PeekShowsOnlyOverACollapsedSidebar) {
    SidebarPresentation sidebar;
    EXPECT_FALSE(sidebar.enterEdge());  // expanded: the edge does nothing
    sidebar.toggle();
    EXPECT_TRUE(sidebar.isCollapsed());
    EXPECT_TRUE(sidebar.windowButtonsHidden());
    EXPECT_TRUE(sidebar.enterEdge());
    EXPECT_FALSE(sidebar.enterEdge());  // one peek at a time
    EXPECT_FALSE(sidebar.windowButtonsHidden());
    EXPECT_TRUE(sidebar.leavePeek());
    EXPECT_TRUE(sidebar.windowButtonsHidden());
    EXPECT_FALSE(sidebar.leavePeek());
}

TEST(SidebarPresentation, ToggleAndPromptsExpandAndDropThePeek) {
    SidebarPresentation sidebar;
    EXPECT_FALSE(sidebar.revealForPrompt());  // already expanded
    sidebar.toggle();
    sidebar.enterEdge();
    // Toggling during a peek expands the sidebar and ends the peek in the same step.
    sidebar.toggle();
    EXPECT_FALSE(sidebar.isCollapsed());
    EXPECT_FALSE(sidebar.isPeekShown());
    EXPECT_FALSE(sidebar.windowButtonsHidden());

    sidebar.toggle();
    sidebar.enterEdge();
    EXPECT_TRUE(sidebar.revealForPrompt());
    EXPECT_FALSE(sidebar.isCollapsed());
    EXPECT_FALSE(sidebar.isPeekShown());
}

TEST(LastItemWatch, ClosesOnlyAfterTheLastItemWent) {
    // A watch that has never seen an item does not fire. It takes a change from some items to
    // none.
    LastItemWatch never;
    EXPECT_FALSE(never.update(false));
    LastItemWatch watch;
    EXPECT_FALSE(watch.update(true));
    EXPECT_FALSE(watch.update(true));
    EXPECT_TRUE(watch.update(false));
}

}  // namespace
}  // namespace korvalin
