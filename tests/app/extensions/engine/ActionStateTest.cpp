/*
 * Checks how an action's title, popup, badge and enabled flag are merged from tab, global and
 * manifest layers, and how an icon size is picked. Values are written through values(), keyed by a
 * tab number or by nullopt for the global layer, and read back through resolved(), which falls
 * back field by field. The size choice needs no such state and runs from a table.
 */
#include "extensions/engine/ActionState.h"

#include <gtest/gtest.h>

namespace korvalin {
namespace {

TEST(ActionStateTest, TabValuesWinOverGlobalOnesWhichWinOverTheManifest) {
    ActionState state(ExtensionManifest::Action{.title = "Manifest", .popup = "popup.html", .icons = {{16, "a.png"}}});
    EXPECT_EQ(state.resolved(std::nullopt).title, "Manifest");
    EXPECT_EQ(state.resolved(7).popup, "popup.html");
    EXPECT_TRUE(state.resolved(7).enabled);

    state.values(std::nullopt).title = "Global";
    state.values(std::nullopt).badgeText = "9";
    state.values(7).title = "Tab";
    state.values(7).enabled = false;
    state.values(7).popup = "";  // no popup for this tab: clicks go to onClicked

    EXPECT_EQ(state.resolved(std::nullopt).title, "Global");
    EXPECT_EQ(state.resolved(7).title, "Tab");
    EXPECT_EQ(state.resolved(8).title, "Global");
    EXPECT_EQ(state.resolved(7).badgeText, "9");
    EXPECT_FALSE(state.resolved(7).enabled);
    EXPECT_TRUE(state.resolved(std::nullopt).enabled);
    // An empty string counts as a set value, so it must not fall back to popup.html as tab 8 does.
    EXPECT_EQ(state.resolved(7).popup, "");
    EXPECT_EQ(state.resolved(8).popup, "popup.html");

    // A closed tab's values are forgotten; a tab that reuses nothing sees the global ones.
    state.forgetTab(7);
    EXPECT_EQ(state.resolved(7).title, "Global");
    EXPECT_TRUE(state.resolved(7).enabled);
}

TEST(ActionStateTest, ChoosesTheIconSizeClosestAboveTheWantedOne) {
    struct Case {
        std::map<int, std::string> sources;
        int wanted;
        std::optional<int> chosen;
    };
    // Wanting 20 from 16, 32 and 48 gives 32; wanting 64 gives 48, the largest. Key 0 is chosen
    // when it stands alone, but loses to 32 even where 32 is too small.
    const Case cases[] = {
        {{}, 16, std::nullopt},
        {{{0, "any.png"}}, 16, 0},
        {{{16, "a"}, {32, "b"}, {48, "c"}}, 16, 16},
        {{{16, "a"}, {32, "b"}, {48, "c"}}, 20, 32},
        {{{16, "a"}, {32, "b"}, {48, "c"}}, 64, 48},
        {{{0, "any"}, {32, "b"}}, 16, 32},
        {{{0, "any"}, {32, "b"}}, 64, 32},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ActionState::bestSize(ActionState::Icon{c.sources, false}, c.wanted), c.chosen)
            << c.wanted << " of " << c.sources.size();
    }
}

}  // namespace
}  // namespace korvalin
