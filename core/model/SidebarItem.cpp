/*
 * Reads and edits the tabs of a sidebar entry without the caller having to ask whether it is a
 * lone tab or a split. Each method tries the lone tab first and otherwise walks the split's tabs
 * in order.
 */
#include "model/SidebarItem.h"

namespace korvalin {

std::vector<Tab> SidebarItem::tabs() const {
    if (const Tab* tab = asTab()) return {*tab};
    return std::get<Split>(value).tabs;
}

namespace {

// Part is a pointer to a Tab method, which lets titles and addresses share one walk: A and B give
// "A | B".
template <typename Part>
std::string joined(const SidebarItem& item, Part part) {
    if (const Tab* tab = item.asTab()) return (tab->*part)();
    std::string result;
    bool first = true;
    for (const Tab& tab : item.asSplit()->tabs) {
        // The flag decides, not an empty result, so an empty first title still gives " | B".
        if (!first) result += " | ";
        result += (tab.*part)();
        first = false;
    }
    return result;
}

}  // namespace

std::string SidebarItem::title() const { return joined(*this, &Tab::title); }

std::string SidebarItem::compactURL() const { return joined(*this, &Tab::compactURL); }

const Tab* SidebarItem::findTab(const UUID& tabID) const {
    if (const Tab* tab = asTab()) return tab->id == tabID ? tab : nullptr;
    for (const Tab& tab : std::get<Split>(value).tabs) {
        // The pointer leads into this item's own storage, so it must not outlive the item or a
        // change to its tabs.
        if (tab.id == tabID) return &tab;
    }
    return nullptr;
}

void SidebarItem::updateTab(const UUID& tabID, const TabEdit& edit) {
    if (Tab* tab = asTab()) {
        if (tab->id == tabID) edit(*tab);
        return;
    }
    for (Tab& tab : std::get<Split>(value).tabs) {
        if (tab.id == tabID) {
            edit(tab);
            return;
        }
    }
}

}  // namespace korvalin
