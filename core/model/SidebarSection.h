#pragma once

#include <array>
#include <cstddef>

namespace korvalin {

enum class SidebarSection { pinned, unpinned };

// Pinned first: lookups search the pinned items before the unpinned ones.
inline constexpr std::array<SidebarSection, 2> sidebarSectionAllCases{SidebarSection::pinned, SidebarSection::unpinned};

// Where an item stands in a Space.
struct SidebarPlace {
    SidebarSection section = SidebarSection::pinned;
    std::size_t index = 0;

    friend bool operator==(const SidebarPlace&, const SidebarPlace&) = default;
};

}  // namespace korvalin
