#pragma once

#include <vector>

#include "base/UUID.h"
#include "model/SplitLayout.h"
#include "model/Tab.h"

namespace korvalin {

// Two or more tabs shown together as panes. The operations keep the IDs of
// `tabs` equal to the leaves of `layout`, in the same order.
struct Split {
    UUID id{};
    std::vector<Tab> tabs{};
    SplitLayout layout{};
    UUID focusedTabID{};

    // A new split over the tabs in the given order, side by side with equal
    // shares. The division is built as is, without collapsing short lists.
    static Split make(std::vector<Tab> tabs, const UUID& focusedTabID);

    // Takes a tab out; the focus passes to the tab that followed it (or the
    // last one). An ID that is not a member changes nothing.
    void remove(const UUID& tabID);
    // Puts a tab beside the member `of` on an edge, keeping `tabs` in layout order.
    void insert(Tab tab, SplitEdge at, const UUID& of);

    friend bool operator==(const Split&, const Split&) = default;
};

}  // namespace korvalin
