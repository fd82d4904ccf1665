#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/URL.h"
#include "window/CommandBarPick.h"

namespace korvalin {

// What one Command Bar row shows, worked out from its pick.
struct CommandBarRowContent {
    // A symbolic icon name, used when the row shows no favicons.
    std::optional<std::string> iconName;
    // One favicon per tab (none: the tab has no favicon address); for tabs and
    // archived items only.
    std::vector<std::optional<URL>> favicons;
    std::string title;
    std::optional<std::string> subtitle;
    std::optional<std::string> hint;

    static CommandBarRowContent of(const CommandBarPick& pick);

    friend bool operator==(const CommandBarRowContent&, const CommandBarRowContent&) = default;
};

}  // namespace korvalin
