#pragma once

#include <functional>
#include <optional>

#include "base/URL.h"
#include "base/UUID.h"
#include "model/Tab.h"
#include "window/CommandBarPick.h"

namespace korvalin {

class Browser;

// What a Command Bar was opened for, and so where its pick goes: the tab whose
// address it started with, or the pane beside which a new tab goes (at most one
// of the two), or neither for a new tab.
struct CommandBarContext {
    std::optional<UUID> tabID;
    std::optional<UUID> paneID;

    // Loads an address into an existing tab's page; the store learns of it
    // through the page's own navigation events.
    using LoadInTab = std::function<void(const Tab&, const URL&)>;

    // Carries out the pick: an address, search or History entry opens in the
    // tab, beside the pane or in a new tab; an open tab is put beside the pane
    // or shown; an archived item is restored.
    void open(const CommandBarPick& pick, Browser& browser, const LoadInTab& loadInTab) const;

    friend bool operator==(const CommandBarContext&, const CommandBarContext&) = default;

private:
    void go(const URL& to, Browser& browser, const LoadInTab& loadInTab) const;
};

}  // namespace korvalin
