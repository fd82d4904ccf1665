/*
 * Checks where a pick from the command bar ends up, given what the bar was opened for. A
 * CommandBarContext carries an optional tab to load in and an optional pane to open beside; open()
 * combines it with the pick and either calls the load callback or changes the store. The fixture
 * notes the callback's calls in loads, so an empty list means the pick was handled through the
 * store alone.
 */
#include <gtest/gtest.h>

#include <vector>

#include "support/StoreFixture.h"
#include "window/CommandBarContext.h"

namespace korvalin {
namespace {

using namespace korvalin::storetest;

// One Profile and one Space: unpinned u1 (visible), u2; one archived tab.
struct CommandBarContextTest : StoreTest {
    Profile home{UUID::random(), "Default", true};
    Tab u1 = makeTab("https://u1.example/");
    Tab u2 = makeTab("https://u2.example/");
    Tab gone = makeTab("https://gone.example/");
    UUID a = UUID::random();

    struct Load {
        UUID tabID;
        URL url;
        friend bool operator==(const Load&, const Load&) = default;
    };
    // Filled only by the callback in pick() and not cleared between picks of one test.
    std::vector<Load> loads;

    void SetUp() override {
        Space space{.id = a, .name = "A", .profileID = home.id};
        space.unpinnedItems = {tabItem(u1), tabItem(u2)};
        space.visibleItemID = u1.id;
        // The state and the archive are seeded before open(), so that the browser starts with
        // them.
        seed({home}, makeState(space));
        seedArchive(home.id, ArchivedItem{tabItem(gone), a, Date(0)});
        open();
    }

    void pick(const CommandBarPick& pick, CommandBarContext context) {
        context.open(pick, *browser, [this](const Tab& tab, const URL& to) { loads.push_back({tab.id, to}); });
    }

    std::vector<UUID> unpinned() const { return idsOf(browser->activeSpace().unpinnedItems); }
    // The newest item, which the store puts first, when it is a new tab at that address.
    bool openedNewTabAt(const URL& address) const {
        const SidebarItem& first = browser->activeSpace().unpinnedItems.front();
        // Ruling out u1 and u2 tells a new tab from a seeded one that was merely sent to the
        // address.
        return first.asTab() && first.asTab()->url == address && browser->activeSpace().visibleItemID == first.id() &&
               first.id() != u1.id && first.id() != u2.id;
    }
};

TEST_F(CommandBarContextTest, AnAddressLoadsInTheBarsTabOrOpensANewTab) {
    const CommandBarPick address{*CommandBarTarget::fromInput("new.example/x")};
    const URL destination = url("https://new.example/x");

    pick(address, {u2.id, std::nullopt});
    EXPECT_EQ(loads, (std::vector<Load>{{u2.id, destination}}));
    EXPECT_EQ(unpinned(), (std::vector<UUID>{u1.id, u2.id}));  // no new tab, u2 not shown
    EXPECT_EQ(browser->activeSpace().visibleItemID, u1.id);

    pick(address, {});
    EXPECT_TRUE(openedNewTabAt(destination));
    EXPECT_EQ(unpinned().size(), 3u);
    // Still the one load from the first pick: the new tab got its address without the callback.
    EXPECT_EQ(loads.size(), 1u);
}

TEST_F(CommandBarContextTest, SearchesAndHistoryEntriesOpenLikeAddresses) {
    pick({*CommandBarTarget::fromInput("two words")}, {});
    EXPECT_TRUE(openedNewTabAt(url("https://www.google.com/search?q=two%20words")));

    pick({HistoryEntry{url("https://old.example/"), "Old", 2, Date(0)}}, {});
    EXPECT_TRUE(openedNewTabAt(url("https://old.example/")));
    EXPECT_TRUE(loads.empty());
}

TEST_F(CommandBarContextTest, ATabClosedWhileTheBarWasOpenGetsANewTabInstead) {
    // The context below still names u2, so open() has to find out that the tab is gone and fall
    // back to a new one.
    browser->closeTab(u2.id);
    pick({*CommandBarTarget::fromInput("new.example")}, {u2.id, std::nullopt});
    EXPECT_TRUE(loads.empty());
    EXPECT_TRUE(openedNewTabAt(url("https://new.example")));
}

TEST_F(CommandBarContextTest, BesideAPaneAnAddressOpensToItsRightElseInANewTab) {
    // u1 was a tab of its own. It becomes the left pane of a new split, which takes its place as
    // the visible item.
    pick({*CommandBarTarget::fromInput("new.example")}, {std::nullopt, u1.id});
    std::optional<SidebarItem> visible = browser->visibleItem();
    ASSERT_TRUE(visible && visible->asSplit());
    std::vector<Tab> panes = visible->asSplit()->tabs;
    ASSERT_EQ(panes.size(), 2u);
    EXPECT_EQ(panes[0].id, u1.id);
    EXPECT_EQ(panes[1].url, url("https://new.example"));

    // A pane that is no longer there.
    pick({*CommandBarTarget::fromInput("other.example")}, {std::nullopt, UUID::random()});
    EXPECT_TRUE(openedNewTabAt(url("https://other.example")));
}

TEST_F(CommandBarContextTest, AnOpenTabIsPutBesideThePaneOrShown) {
    // The same tab moves into the split, as its unchanged ID shows; no copy is opened at its
    // address.
    pick({*browser->tab(u2.id)}, {std::nullopt, u1.id});
    std::optional<SidebarItem> visible = browser->visibleItem();
    ASSERT_TRUE(visible && visible->asSplit());
    EXPECT_EQ(idsOf(visible->asSplit()->tabs), (std::vector<UUID>{u1.id, u2.id}));

    browser->unsplit(visible->id());
    browser->showTab(u1.id);
    // The bar's tab plays no part; a pane the store cannot split beside shows the tab.
    for (CommandBarContext context : {CommandBarContext{u1.id, std::nullopt}, CommandBarContext{std::nullopt, u2.id}}) {
        // The first round leaves u2 visible, so without going back to u1 the second check would
        // hold whatever the pick did. In that second round u2 would have to be put beside itself,
        // and it is shown instead.
        browser->showTab(u1.id);
        pick({*browser->tab(u2.id)}, context);
        EXPECT_EQ(browser->activeSpace().visibleItemID, u2.id);
    }
    EXPECT_TRUE(loads.empty());
}

TEST_F(CommandBarContextTest, AnArchivedItemIsRestoredWhateverTheBarWasOpenedFor) {
    // The bar was opened for u1, but nothing loads there. The archived tab comes back under its
    // old ID and leaves the archive.
    pick({browser->archive().front()}, {u1.id, std::nullopt});
    EXPECT_TRUE(browser->archive().empty());
    EXPECT_EQ(browser->activeSpace().visibleItemID, gone.id);
    EXPECT_TRUE(loads.empty());
}

}  // namespace
}  // namespace korvalin
