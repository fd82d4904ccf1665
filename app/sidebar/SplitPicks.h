#pragma once

#include <optional>
#include <set>
#include <vector>

#include "base/UUID.h"

namespace korvalin {

class Browser;

// The tabs picked with Ctrl-click on tab rows, to be joined into one split.
class SplitPicks {
public:
    // A click on a tab row: Ctrl toggles the tab in the picks (seeding them
    // with the visible lone tab first), a plain click empties them and shows the tab.
    void click(const UUID& tabID, bool withCtrl, Browser& browser);
    // How many picks a split would join, when more than one and this tab is among them.
    std::optional<int> splitCount(const UUID& with, const Browser& browser) const;
    // Joins the picks (the store keeps only the lone tabs of the active space) and empties them.
    void split(Browser& browser);

    bool contains(const UUID& tabID) const { return picks_.contains(tabID); }
    bool empty() const { return picks_.empty(); }
    void clear() { picks_.clear(); }

private:
    std::set<UUID> picks_;
};

}  // namespace korvalin
