/*
 * Gathers tab ids from Ctrl-clicks and hands them to the store as one split. The ids can go stale
 * between clicks, so splitCount() checks them against the store again.
 */
#include "sidebar/SplitPicks.h"

#include <algorithm>
#include <vector>

#include "store/Browser.h"

namespace korvalin {

void SplitPicks::click(const UUID& tabID, bool withCtrl, Browser& browser) {
    if (!withCtrl) {
        picks_.clear();
        browser.showTab(tabID);
        return;
    }
    // With A visible, a first Ctrl-click on B leaves A and B picked; one on A itself seeds it and
    // then erases it, leaving none.
    if (picks_.empty()) {
        std::optional<SidebarItem> visible = browser.visibleItem();
        if (visible && visible->asTab() && !browser.isFavorite(visible->id())) picks_.insert(visible->id());
    }
    if (!picks_.erase(tabID)) picks_.insert(tabID);
}

std::optional<int> SplitPicks::splitCount(const UUID& with, const Browser& browser) const {
    if (!picks_.contains(with) || browser.isFavorite(with) || !browser.tab(with)) return std::nullopt;
    auto valid = std::count_if(picks_.begin(), picks_.end(),
                               [&](const UUID& id) { return browser.tab(id).has_value() && !browser.isFavorite(id); });
    if (valid < 2) return std::nullopt;
    return static_cast<int>(valid);
}

void SplitPicks::split(Browser& browser) {
    // The set passes the ids in UUID order, not in click order.
    browser.createSplit(std::vector<UUID>(picks_.begin(), picks_.end()));
    picks_.clear();
}

}  // namespace korvalin
