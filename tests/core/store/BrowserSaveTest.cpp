// Saves write only the items that changed since the last save: after every
// operation of a chain, the file must hold exactly the state in memory, with
// no row lost and none left behind.

#include <functional>
#include <string>
#include <vector>

#include "support/StoreFixture.h"

using namespace korvalin;
using namespace korvalin::storetest;

namespace {

using BrowserSaveTest = StoreTest;

// The state in the file, read through a connection of its own while the store
// stays open, with the empty favorites entries the store keeps in memory.
BrowserState storedState(const std::filesystem::path& file) {
    // Throws when the file holds no state, since there would be nothing to compare. The file has
    // no rows for a profile without favorites, while the state in memory has an empty list for it;
    // try_emplace adds that list and leaves existing ones alone. Without it the comparison would
    // fail over a difference that loses no data.
    auto loaded = AppDatabase::open(file).load().state;
    if (!loaded) throw std::runtime_error("no state stored");
    for (const Space& space : loaded->spaces) loaded->favorites.try_emplace(space.profileID);
    return *loaded;
}

// Counts the splits in the pinned and unpinned sections of all spaces, which is the number of rows
// the split table should have.
std::int64_t splitCount(const BrowserState& state) {
    std::int64_t count = 0;
    for (const Space& space : state.spaces) {
        for (const ItemList* items : {&space.pinnedItems, &space.unpinnedItems}) {
            for (const SidebarItem& item : *items) count += item.asSplit() ? 1 : 0;
        }
    }
    return count;
}

}  // namespace

TEST_F(BrowserSaveTest, EveryOperationOfAChainReloadsAsItIsInMemory) {
    const Profile profile{UUID::random(), "Default", true};
    Tab pinned = makePinnedTab("https://pinned.example/"), p2 = makePinnedTab("https://p2.example/"),
        p3 = makePinnedTab("https://p3.example/");
    std::vector<Tab> lone;
    for (int i = 0; i < 7; ++i) lone.push_back(makeTab("https://lone" + std::to_string(i) + ".example/"));
    Tab s1 = makeTab("https://s1.example/"), s2 = makeTab("https://s2.example/");
    Tab u1 = makeTab("https://u1.example/"), u2 = makeTab("https://u2.example/"), u3 = makeTab("https://u3.example/"),
        u4 = makeTab("https://u4.example/");
    Tab favorite = makePinnedTab("https://favorite.example/");

    Space home = makeSpace(profile.id, "Home");
    home.pinnedItems = {tabItem(pinned), splitItem({p2, p3})};
    // Six single tabs stand before the split and one after it, so that closing or moving an early
    // item shifts the positions of many later ones.
    for (int i = 0; i < 6; ++i) home.unpinnedItems.push_back(tabItem(lone[i]));
    home.unpinnedItems.push_back(splitItem({s1, s2}));
    home.unpinnedItems.push_back(tabItem(lone[6]));
    home.visibleItemID = lone[0].id;
    Space work = makeSpace(profile.id, "Work");
    work.unpinnedItems = {tabItem(u1), tabItem(u2), splitItem({u3, u4})};
    work.visibleItemID = u1.id;
    BrowserState state = makeState(home);
    state.spaces.push_back(work);
    state.favorites[profile.id] = {favorite};
    seed({profile}, state);
    // splitItem() makes these splits in place, so their IDs are picked up here for the steps that
    // name them.
    const UUID pinnedSplit = home.pinnedItems[1].id(),
               uSplit = work.unpinnedItems[2].id();
    const UUID homeID = home.id, workID = work.id;

    Browser& store = open();
    // Filled by the step "make a split" and read later by "dissolve a split". The lambdas capture
    // it by reference, so the first must run before the second.
    UUID made;  // the split the chain makes
    // The order matters, since each step works on what the earlier ones left. Taking s1 out of its
    // split leaves s2 on its own for the last step to close, and the split uSplit has to move to
    // the first space before the other space is deleted with what it still holds.
    const std::vector<NamedOperation> chain = {
        {"show a tab", [&](Browser& b) { b.showTab(lone[3].id); }},
        {"show a split's other member", [&](Browser& b) { b.showTab(s2.id); }},
        {"close a tab, moving the rest up", [&](Browser& b) { b.closeTab(lone[0].id); }},
        {"move a tab back in its section",
         [&](Browser& b) { b.moveItem(lone[5].id, SidebarSection::unpinned, lone[1].id); }},
        {"pin a tab", [&](Browser& b) { b.pinTab(lone[4].id); }},
        {"unpin a tab", [&](Browser& b) { b.unpinTab(pinned.id); }},
        {"make a split", [&](Browser& b) { made = *b.createSplit({lone[1].id, lone[2].id}); }},
        {"take a tab out of its split", [&](Browser& b) { b.moveItem(s1.id, SidebarSection::unpinned, std::nullopt); }},
        {"dissolve a split", [&](Browser& b) { b.unsplit(made); }},
        {"move a tab to the other Space", [&](Browser& b) { b.moveItemToSpace(lone[6].id, workID); }},
        {"dissolve a pinned split", [&](Browser& b) { b.unsplit(pinnedSplit); }},
        {"open a tab", [&](Browser& b) { b.openTab(url("https://opened.example/")); }},
        {"move a tab to the favorites", [&](Browser& b) { b.moveToFavorites(lone[5].id, favorite.id); }},
        {"switch Space", [&](Browser& b) { b.switchToSpace(workID); }},
        {"close the other Space's first tab", [&](Browser& b) { b.closeTab(u1.id); }},
        {"move a split to the first Space", [&](Browser& b) { b.moveItemToSpace(uSplit, homeID); }},
        {"delete the active Space", [&](Browser& b) { b.deleteSpace(workID); }},
        {"close a split", [&](Browser& b) { b.closeSplit(uSplit); }},
        {"close a tab a split left", [&](Browser& b) { b.closeTab(s2.id); }},
    };
    const Database file = appDatabase();
    for (const NamedOperation& step : chain) {
        SCOPED_TRACE(step.name);
        // A copy, because the step is about to change the state it is compared with.
        const BrowserState before = store.state();
        step.operation(store);
        EXPECT_NE(store.state(), before);  // each step must exercise a save
        EXPECT_EQ(store.saveFailure(), std::nullopt);
        // Reads the whole file back after each step, so a failure names the step that caused it
        // rather than the end of the chain.
        EXPECT_EQ(storedState(appFile()), store.state());
        // Stray rows of tabs or splits that left would not load into a Space.
        std::int64_t tabs = 0;
        // Favorites are left out of this sum because they are stored in a table of their own.
        for (const Space& space : store.spaces()) tabs += static_cast<std::int64_t>(space.sidebarTabs().size());
        // Comparing the loaded state cannot reveal rows that no space refers to, so the tables are
        // counted as well. When a tab moves to the favorites, for example, its row here must go.
        EXPECT_EQ(count(file, "SELECT count(*) FROM tab"), tabs);
        EXPECT_EQ(count(file, "SELECT count(*) FROM split"), splitCount(store.state()));
    }
    EXPECT_TRUE(errors().empty());
}
