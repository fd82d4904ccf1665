#pragma once

#include <optional>
#include <set>
#include <vector>

#include "base/UUID.h"
#include "model/SplitLayout.h"
#include "model/Tab.h"

namespace korvalin {

class Browser;

// What the page area follows of the store.
struct PageAreaValue {
    // The visible split's layout, a one-pane layout for a visible tab, or none.
    std::optional<SplitLayout> layout;
    std::optional<UUID> focused;
    std::set<UUID> loaded;
    UUID profileID;
    std::vector<Tab> favorites;

    static PageAreaValue of(const Browser& browser);
    friend bool operator==(const PageAreaValue&, const PageAreaValue&) = default;
};

}  // namespace korvalin
