#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "extensions/ChromeWebStore.h"

namespace korvalin {

class Browser;

// What the focused pane's find state tells the menu.
struct FinderSnapshot {
    // None while no count is known.
    std::optional<long> matchCount;
    bool operator==(const FinderSnapshot&) const = default;
};

// One item of the Spaces list of a window's menu.
struct SpaceMenuItem {
    // The index of the Space, the item's target.
    int tag = 0;
    std::string title;
    bool isActive = false;
    bool operator==(const SpaceMenuItem&) const = default;
};

// Which of a window's commands are enabled, the titles that follow the
// store, and the Spaces listed in its menu.
struct MenuValidation {
    // By window action name ("toggle-pinned"); actions not listed are enabled.
    std::map<std::string, bool> enabled;
    std::string pinTitle;
    std::string reminderTitle;
    // The entry that adds the extension whose store page the focused tab shows.
    std::string addExtensionTitle;
    std::vector<SpaceMenuItem> spaces;
    bool operator==(const MenuValidation&) const = default;

    static constexpr int maximumSpaceItems = 9;

    // The menu of a window over `browser`, whose focused pane has `finder`
    // (or none); store pages are those of `store`.
    static MenuValidation of(const Browser& browser, const std::optional<FinderSnapshot>& finder,
                             const ChromeWebStore::Endpoints& store = ChromeWebStore::Endpoints::production());
    // The Space item with tag `tag`: none below 0, from the tenth on, past
    // the last Space and in a Private Window.
    static std::optional<SpaceMenuItem> spaceItem(const Browser& browser, int tag);
    bool isEnabled(const std::string& action) const;
};

}  // namespace korvalin
