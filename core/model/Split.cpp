#include "model/Split.h"

#include <algorithm>
#include <utility>

namespace korvalin {

Split Split::make(std::vector<Tab> tabs, const UUID& focusedTabID) {
    SplitLayout::Division division;
    division.axis = SplitAxis::horizontal;
    division.children.reserve(tabs.size());
    for (const Tab& tab : tabs) division.children.push_back(SplitLayout::tab(tab.id));
    division.sizes.assign(tabs.size(), tabs.empty() ? 0.0 : 1.0 / static_cast<double>(tabs.size()));
    return Split{UUID::random(), std::move(tabs), SplitLayout{std::move(division)}, focusedTabID};
}

void Split::remove(const UUID& tabID) {
    auto found = std::find_if(tabs.begin(), tabs.end(), [&](const Tab& tab) { return tab.id == tabID; });
    if (found == tabs.end()) return;
    std::size_t index = static_cast<std::size_t>(found - tabs.begin());
    tabs.erase(found);
    // With no other leaf left the old layout stays; a split never lives on with one tab anyway.
    if (auto remaining = layout.removing(tabID)) layout = std::move(*remaining);
    if (focusedTabID == tabID && !tabs.empty()) {
        focusedTabID = tabs[std::min(index, tabs.size() - 1)].id;
    }
}

void Split::insert(Tab tab, SplitEdge at, const UUID& of) {
    UUID newID = tab.id;
    tabs.push_back(std::move(tab));
    layout = layout.inserting(newID, at, of);
    std::vector<UUID> order = layout.tabIDs();
    auto position = [&](const Tab& t) {
        auto found = std::find(order.begin(), order.end(), t.id);
        return found - order.begin();  // a tab the layout does not name sorts last
    };
    std::stable_sort(tabs.begin(), tabs.end(), [&](const Tab& a, const Tab& b) { return position(a) < position(b); });
}

}  // namespace korvalin
