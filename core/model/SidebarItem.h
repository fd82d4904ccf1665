#pragma once

#include <string>
#include <variant>
#include <vector>

#include "base/UUID.h"
#include "model/Split.h"
#include "model/Tab.h"

namespace korvalin {

// One entry of a sidebar: a lone tab or a split.
struct SidebarItem {
    std::variant<Tab, Split> value;

    static SidebarItem tab(Tab tab) { return SidebarItem{std::move(tab)}; }
    static SidebarItem split(Split split) { return SidebarItem{std::move(split)}; }

    const Tab* asTab() const { return std::get_if<Tab>(&value); }
    Tab* asTab() { return std::get_if<Tab>(&value); }
    const Split* asSplit() const { return std::get_if<Split>(&value); }
    Split* asSplit() { return std::get_if<Split>(&value); }

    // The lone tab's ID or the split's own ID. (Inline: every walk of the
    // state asks it of each item.)
    const UUID& id() const {
        if (const Tab* tab = asTab()) return tab->id;
        return std::get<Split>(value).id;
    }
    // The lone tab, or the split's tabs in order.
    std::vector<Tab> tabs() const;
    // Whether the item is the tab with that ID or a split holding it.
    bool containsTab(const UUID& tabID) const {
        if (const Tab* tab = asTab()) return tab->id == tabID;
        for (const Tab& tab : std::get<Split>(value).tabs) {
            if (tab.id == tabID) return true;
        }
        return false;
    }
    // The tabs' titles joined with " | ".
    std::string title() const;
    // The tabs' compact addresses joined with " | ".
    std::string compactURL() const;
    // The lone tab or the split's first member with that ID; null for none
    // (and for a split's own ID).
    const Tab* findTab(const UUID& tabID) const;
    // Applies the edit to the lone tab or the split's first member with that
    // ID, at most once; a split's own ID edits nothing.
    void updateTab(const UUID& tabID, const TabEdit& edit);

    friend bool operator==(const SidebarItem&, const SidebarItem&) = default;
};

}  // namespace korvalin
