#pragma once

#include <optional>
#include <string>
#include <vector>

#include "window/CommandBarPick.h"

namespace korvalin {

// One group of Command Bar rows. The typed text's group has no title.
struct CommandBarSection {
    std::optional<std::string> title;
    std::vector<CommandBarPick> picks;
    // The flat-list index of the first pick; also the group's identity.
    int firstIndex = 0;

    friend bool operator==(const CommandBarSection&, const CommandBarSection&) = default;
};

}  // namespace korvalin
