/*
 * Checks how a change of the visible layout is classed: rebuild the panes, resize them or leave
 * them alone. The decision weighs the layout and profile on show against the wanted ones.
 * Stripping a layout of its fractions is tested by itself, since layouts that differ in nothing
 * else need just a resize.
 */
#include <gtest/gtest.h>

#include "web/PaneTreeChange.h"

namespace korvalin {
namespace {

class PaneTreeChangeTest : public ::testing::Test {
protected:
    UUID a = UUID::random(), b = UUID::random(), c = UUID::random();
    UUID profile = UUID::random(), otherProfile = UUID::random();

    // Tabs and their order are fixed, so two rows differ at most in sizes and axis.
    SplitLayout row(std::vector<double> sizes, SplitAxis axis = SplitAxis::horizontal) {
        return SplitLayout::division(axis, {SplitLayout::tab(a), SplitLayout::tab(b)}, std::move(sizes));
    }
};

TEST_F(PaneTreeChangeTest, UnsizedDropsEveryFractionButKeepsTheTree) {
    // Nested, so that fractions have to go at both levels, the inner 0.3 and 0.7 as well as the
    // outer pair.
    SplitLayout nested = SplitLayout::division(SplitAxis::vertical, {row({0.3, 0.7}), SplitLayout::tab(c)}, {0.4, 0.6});
    SplitLayout expected = SplitLayout::division(
        SplitAxis::vertical,
        {SplitLayout::division(SplitAxis::horizontal, {SplitLayout::tab(a), SplitLayout::tab(b)}, {}),
         SplitLayout::tab(c)},
        {});
    EXPECT_EQ(unsized(nested), expected);
    EXPECT_EQ(unsized(SplitLayout::tab(a)), SplitLayout::tab(a));
}

TEST_F(PaneTreeChangeTest, DecidesBetweenRebuildResizeAndNothing) {
    struct Case {
        const char* name;
        std::optional<SplitLayout> shown;
        // Absent until something was shown for a profile. That makes the first case a rebuild
        // though both layouts are absent; with a profile set, the same two absent layouts give
        // none.
        std::optional<UUID> shownProfile;
        std::optional<SplitLayout> layout;
        UUID profileNow;
        PaneTreeChange expected;
    };
    // A changed profile outweighs the layout: equal layouts, or ones that differ in fractions
    // alone, are then rebuilt. Under the same profile, going from 0.5 and 0.5 to 0.3 and 0.7
    // resizes, while another axis, order or number of panes rebuilds.
    const Case cases[] = {
        {"first value without a visible item", std::nullopt, std::nullopt, std::nullopt, profile,
         PaneTreeChange::rebuild},
        {"still nothing visible", std::nullopt, profile, std::nullopt, profile, PaneTreeChange::none},
        {"an item becomes visible", std::nullopt, profile, SplitLayout::tab(a), profile, PaneTreeChange::rebuild},
        {"the visible item goes", SplitLayout::tab(a), profile, std::nullopt, profile, PaneTreeChange::rebuild},
        {"another tab", SplitLayout::tab(a), profile, SplitLayout::tab(b), profile, PaneTreeChange::rebuild},
        {"same tab", SplitLayout::tab(a), profile, SplitLayout::tab(a), profile, PaneTreeChange::none},
        {"only fractions", row({0.5, 0.5}), profile, row({0.3, 0.7}), profile, PaneTreeChange::resize},
        {"other axis", row({0.5, 0.5}), profile, row({0.5, 0.5}, SplitAxis::vertical), profile,
         PaneTreeChange::rebuild},
        {"other order", row({0.5, 0.5}), profile,
         SplitLayout::division(SplitAxis::horizontal, {SplitLayout::tab(b), SplitLayout::tab(a)}, {0.5, 0.5}), profile,
         PaneTreeChange::rebuild},
        {"a pane more", row({0.5, 0.5}), profile,
         SplitLayout::division(SplitAxis::horizontal, {SplitLayout::tab(a), SplitLayout::tab(b), SplitLayout::tab(c)},
                               {0.4, 0.3, 0.3}),
         profile, PaneTreeChange::rebuild},
        {"Profile reassigned, equal layout", row({0.5, 0.5}), profile, row({0.5, 0.5}), otherProfile,
         PaneTreeChange::rebuild},
        {"Profile reassigned, other fractions", row({0.5, 0.5}), profile, row({0.2, 0.8}), otherProfile,
         PaneTreeChange::rebuild},
    };
    for (const auto& c : cases)
        EXPECT_EQ(paneTreeChange(c.shown, c.shownProfile, c.layout, c.profileNow), c.expected) << c.name;
}

}  // namespace
}  // namespace korvalin
