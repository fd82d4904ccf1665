#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/UUID.h"
#include "model/ItemList.h"
#include "model/SidebarItem.h"
#include "model/SidebarSection.h"
#include "model/SpaceColor.h"
#include "model/Tab.h"

namespace korvalin {

// One sidebar of pinned and unpinned items that uses one Profile.
struct Space {
    static constexpr double defaultArchivePeriod = 2'592'000;  // 30 days

    UUID id{};
    std::string name{};
    std::optional<std::string> emoji{};
    SpaceColor color = SpaceColor::blue;
    UUID profileID{};
    ItemList pinnedItems{};
    ItemList unpinnedItems{};
    // A lone tab's ID, a split's ID or the ID of a favorite of the Profile.
    std::optional<UUID> visibleItemID{};
    double archivePeriod = defaultArchivePeriod;  // seconds an unpinned item may idle

    ItemList& operator[](SidebarSection section) {
        return section == SidebarSection::pinned ? pinnedItems : unpinnedItems;
    }
    const ItemList& operator[](SidebarSection section) const {
        return section == SidebarSection::pinned ? pinnedItems : unpinnedItems;
    }

    // Where the item with that ID, or the split holding a tab with that ID,
    // stands; pinned items are searched first.
    std::optional<SidebarPlace> location(const UUID& of) const;
    // Takes a tab out of the split holding it; a split left with one tab
    // becomes that lone tab. Absent for a lone tab's or a split's own ID.
    std::optional<Tab> removeMember(const UUID& tabID);
    // Dissolves the split at a place (one that `location` gave) into lone tabs:
    // pinned ones get their address as home, unpinned ones lose it.
    void replaceSplit(const UUID& splitID, SidebarPlace at);
    void updateTab(const UUID& tabID, const TabEdit& edit);
    // The same for several tabs in one walk, skipping the edits marked found
    // and marking those whose ID it finds. An edit that leaves its tab as it
    // was does not make the section this copy's own.
    void updateTabs(const std::vector<std::pair<UUID, TabEdit>>& edits, std::vector<bool>& found);

    // Pinned then unpinned, a split contributing its tabs in order.
    std::vector<Tab> sidebarTabs() const;
    // The same tabs visited in place, without copies.
    template <class Visit>
    void forEachTab(Visit&& visit) const {
        for (const ItemList* items : {&pinnedItems, &unpinnedItems}) {
            for (const SidebarItem& item : *items) {
                if (const Tab* tab = item.asTab()) {
                    visit(*tab);
                } else {
                    for (const Tab& member : item.asSplit()->tabs) visit(member);
                }
            }
        }
    }
    std::vector<Tab> pinnedTabs() const;
    std::vector<Tab> unpinnedTabs() const;

    friend bool operator==(const Space&, const Space&) = default;
};

}  // namespace korvalin
