#pragma once

#include <vector>

#include "model/ArchivedItem.h"
#include "model/HistoryEntry.h"
#include "model/Tab.h"

namespace korvalin {

// The suggestions under the Command Bar: matches among open tabs, History and
// the Archive, each list in the order it is shown.
struct CommandBarResults {
    std::vector<Tab> openTabs{};
    std::vector<HistoryEntry> history{};
    std::vector<ArchivedItem> archive{};

    friend bool operator==(const CommandBarResults&, const CommandBarResults&) = default;
};

}  // namespace korvalin
