#pragma once

#include <optional>
#include <string>
#include <vector>

namespace korvalin {

struct MenuEntry;

// Entries between two separators.
struct MenuSection {
    std::vector<MenuEntry> entries;
    bool operator==(const MenuSection&) const = default;
};

// One item of the main menu: a command with its keys, or a submenu.
struct MenuEntry {
    std::string title;
    // "app.…" or "win.…"; empty for a submenu.
    std::string action;
    // The item's parameter ("switch-to-space" takes the Space's index).
    std::optional<int> target;
    // GTK accelerator strings; the first is the one the menu shows, the
    // others are hidden alternates that run the same item.
    std::vector<std::string> keys;
    std::vector<MenuSection> submenu;
    bool operator==(const MenuEntry&) const = default;
};

// A top-level submenu of the main menu.
struct MenuGroup {
    std::string title;
    std::vector<MenuSection> sections;
    bool operator==(const MenuGroup&) const = default;
};

}  // namespace korvalin
