#pragma once

// What every split of a state must keep, whatever operation made or changed it.

#include <gtest/gtest.h>

#include <algorithm>

#include "model/BrowserState.h"
#include "support/ModelFixtures.h"

namespace korvalin::storetest {

// Two or more tabs, listed in the order of the layout's leaves, one of them focused.
inline void expectWellFormedSplits(const BrowserState& state) {
    for (const Space& space : state.spaces) {
        for (const ItemList* items : {&space.pinnedItems, &space.unpinnedItems}) {
            for (const SidebarItem& item : *items) {
                const Split* split = item.asSplit();
                if (!split) continue;
                SCOPED_TRACE("split " + split->id.string());
                EXPECT_GE(split->tabs.size(), 2u);
                EXPECT_EQ(split->layout.tabIDs(), fixtures::idsOf(split->tabs));
                EXPECT_TRUE(std::any_of(split->tabs.begin(), split->tabs.end(),
                                        [&](const Tab& t) { return t.id == split->focusedTabID; }));
            }
        }
    }
}

}  // namespace korvalin::storetest
