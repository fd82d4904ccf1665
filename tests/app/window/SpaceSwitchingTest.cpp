/*
 * Covers two ways of moving between Spaces: a sideways swipe, whose scroll distances add up until
 * they pass a threshold, and single steps with showNeighbourSpace. The swipe cases are lists of
 * events, each list replayed through its own SpaceSwipe and compared after every event. The
 * navigation test drives a store holding a split in the first Space and a second Space after it.
 * Its steps build on one another, so their order matters.
 */
#include <gtest/gtest.h>

#include "support/StoreFixture.h"
#include "window/SpaceNavigation.h"
#include "window/SpaceSwipe.h"

namespace korvalin {
namespace {

using namespace korvalin::storetest;

TEST(SpaceSwipeTest, SwitchesOncePerGestureAfterFortyPointsSideways) {
    struct Step {
        enum Kind { begin, scroll, end } kind;
        double dx = 0;
        double dy = 0;
        // What scroll() must return at this step: 1 for the next Space, -1 for the previous one,
        // nothing for no switch. Left at the default, it demands that no switch happens.
        std::optional<int> switches = std::nullopt;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
    };
    // The sum must exceed 40: 20 + 21 = 41 switches on the second scroll, and the 100 after it
    // gives nothing because the gesture has already switched. In the mostly vertical case the step
    // of 50 by 60 is left out, otherwise 30 + 50 would switch too early.
    const std::vector<Case> cases = {
        {"exactly 40 is not enough", {{Step::begin}, {Step::scroll, 20, 0}, {Step::scroll, 20, 0}}},
        {"41 rightward switches to the next Space once",
         {{Step::begin}, {Step::scroll, 20, 1}, {Step::scroll, 21, 0, 1}, {Step::scroll, 100, 0}, {Step::end}}},
        {"leftward switches to the previous Space", {{Step::begin}, {Step::scroll, -41, 0, -1}}},
        {"mostly vertical steps neither count nor reset",
         {{Step::begin}, {Step::scroll, 30, 0}, {Step::scroll, 50, 60}, {Step::scroll, 5, 5}, {Step::scroll, 11, 0, 1}}},
        {"a new gesture starts again",
         {{Step::begin}, {Step::scroll, 41, 0, 1}, {Step::end}, {Step::begin}, {Step::scroll, 30, 0},
          {Step::scroll, 30, 0, 1}}},
        {"begin resets the distance",
         {{Step::begin}, {Step::scroll, 30, 0}, {Step::end}, {Step::begin}, {Step::scroll, 30, 0}}},
        {"a wheel sends no begin and never switches", {{Step::scroll, 100, 0}, {Step::scroll, 100, 0}}},
        {"steps after the end do not count",
         {{Step::begin}, {Step::scroll, 30, 0}, {Step::end}, {Step::scroll, 30, 0}}},
    };
    for (const Case& c : cases) {
        SpaceSwipe swipe;
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            const Step& step = c.steps[i];
            std::optional<int> switched;
            if (step.kind == Step::begin) swipe.begin();
            if (step.kind == Step::end) swipe.end();
            if (step.kind == Step::scroll) switched = swipe.scroll(step.dx, step.dy);
            EXPECT_EQ(switched, step.switches) << c.name << ", step " << i;
        }
    }
}

class SpaceNavigationTest : public StoreTest {};

TEST_F(SpaceNavigationTest, NextAndPreviousMoveThroughPanesBeforeSpaces) {
    Browser& store = open();
    const UUID first = store.activeSpace().id;
    const UUID second = store.createSpace("Second", std::nullopt, SpaceColor::green, std::nullopt);
    // The first Space must be active before the tabs open, because the steps below expect both
    // panes in it.
    store.switchToSpace(first);
    // New tabs go on top, and a split takes its tabs in sidebar order.
    const UUID right = store.openTab(url("https://right.example/"));
    const UUID left = store.openTab(url("https://left.example/"));
    ASSERT_TRUE(store.createSplit({left, right}));
    store.showTab(left);
    ASSERT_EQ(store.focusedTab()->id, left);

    // A pane lies to the right of the focused one, so this step moves the focus and leaves the
    // Space alone.
    showNeighbourSpace(store, 1);
    EXPECT_EQ(store.activeSpace().id, first);
    EXPECT_EQ(store.focusedTab()->id, right);
    showNeighbourSpace(store, 1);
    EXPECT_EQ(store.activeSpace().id, second);
    showNeighbourSpace(store, 1);  // the last Space
    EXPECT_EQ(store.activeSpace().id, second);

    // Coming back lands on the right pane, so the next step back still has a pane to go to.
    showNeighbourSpace(store, -1);
    EXPECT_EQ(store.activeSpace().id, first);
    EXPECT_EQ(store.focusedTab()->id, right);
    showNeighbourSpace(store, -1);
    EXPECT_EQ(store.focusedTab()->id, left);
    showNeighbourSpace(store, -1);  // the first Space, leftmost pane
    EXPECT_EQ(store.activeSpace().id, first);
    EXPECT_EQ(store.focusedTab()->id, left);
}

}  // namespace
}  // namespace korvalin
