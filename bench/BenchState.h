#pragma once

// Saved states of many tabs for the benchmarks: `tabCount` tabs in 10 Spaces of
// one Profile, with pinned tabs, splits and ten favorites.

#include <optional>
#include <string>

#include "model/BrowserState.h"

namespace korvalin::bench {

inline URL address(int n) {
    return *URL::parse("https://site" + std::to_string(n % 97) + ".example.com/page/" + std::to_string(n));
}

inline Tab makeTab(int n) {
    Tab tab{UUID::random(), address(n)};
    tab.pageTitle = "Page number " + std::to_string(n);
    return tab;
}

// `activeTabs` tabs in each of the first two Spaces (0: the whole state shared
// evenly), the rest of `tabCount` spread over the other eight. With `idleSince`,
// every tab but the Spaces' visible ones has been idle since then.
inline BrowserState makeState(int tabCount, const UUID& profileID, int activeTabs = 0,
                              std::optional<Date> idleSince = std::nullopt) {
    BrowserState state;
    const int spaceCount = 10;
    int n = 0;
    auto idle = [&](Tab tab) {
        tab.idleSince = idleSince;
        return tab;
    };
    for (int s = 0; s < spaceCount; ++s) {
        Space space;
        space.id = UUID::random();
        space.name = "Space " + std::to_string(s);
        space.profileID = profileID;
        int perSpace = activeTabs == 0 ? (tabCount - 10) / spaceCount  // the favorites make up the rest
                       : s < 2         ? activeTabs
                                       : (tabCount - 10 - 2 * activeTabs) / (spaceCount - 2);
        for (int i = 0; i < perSpace;) {
            if (i % 20 == 0 && i + 2 <= perSpace) {
                std::vector<Tab> tabs{idle(makeTab(n++)), idle(makeTab(n++))};
                space.unpinnedItems.push_back(SidebarItem::split(Split::make(tabs, tabs[0].id)));
                i += 2;
            } else if (i < 5) {
                Tab tab = idle(makeTab(n++));
                tab.homeURL = tab.url;
                space.pinnedItems.push_back(SidebarItem::tab(tab));
                ++i;
            } else {
                space.unpinnedItems.push_back(SidebarItem::tab(idle(makeTab(n++))));
                ++i;
            }
        }
        if (!space.unpinnedItems.empty()) {
            SidebarItem& visible = space.unpinnedItems.back();
            if (Tab* tab = visible.asTab()) tab->idleSince.reset();
            space.visibleItemID = visible.id();
        }
        state.spaces.push_back(space);
    }
    for (int f = 0; f < 10; ++f) {
        Tab tab = idle(makeTab(n++));
        tab.homeURL = tab.url;
        state.favorites[profileID].push_back(tab);
    }
    state.activeSpaceID = state.spaces.front().id;
    return state;
}

}  // namespace korvalin::bench
