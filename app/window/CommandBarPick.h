#pragma once

#include <variant>

#include "model/ArchivedItem.h"
#include "model/CommandBarTarget.h"
#include "model/HistoryEntry.h"
#include "model/Tab.h"

namespace korvalin {

// One choice made in the Command Bar: the typed text as an address or search,
// an open tab, a History entry or an archived item. The window decides where it
// opens.
struct CommandBarPick {
    std::variant<CommandBarTarget, Tab, HistoryEntry, ArchivedItem> value;

    friend bool operator==(const CommandBarPick&, const CommandBarPick&) = default;
};

}  // namespace korvalin
