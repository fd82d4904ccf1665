#pragma once

#include <optional>
#include <string>
#include <vector>

#include "model/Tab.h"

namespace korvalin {

// What a context-menu entry of a sidebar row does.
enum class RowAction { split, togglePinned, addToFavorites, toggleReminder, resetToHome, close, unsplit,
                       removeFromFavorites };

// One entry of a row's context menu; no action makes it a divider.
struct RowMenuEntry {
    std::string title;
    std::optional<RowAction> action;

    static RowMenuEntry divider() { return {}; }
    friend bool operator==(const RowMenuEntry&, const RowMenuEntry&) = default;
};

using RowMenu = std::vector<RowMenuEntry>;

// A lone tab's menu. Private Windows offer no pinning, favorites or reminders.
RowMenu tabRowMenu(const Tab& tab, std::optional<int> splitCount, bool hasReminder, bool isPrivate);
// The menu of a split as a whole.
RowMenu splitMenu(bool isPinned, bool isPrivate);
// The menu of one member of a split: its reminder, then the split's entries.
RowMenu splitMemberMenu(bool hasReminder, bool isPinned, bool isPrivate);
// A Favorite's menu: a Favorite is never closed, only unloaded.
RowMenu favoriteTileMenu(const Tab& tab, bool hasReminder);

// The fill of a tab row; the first that applies wins.
enum class TabRowFill { picked, visible, hovered, reminderDue, clear };
TabRowFill tabRowFill(bool isPickedForSplit, bool isVisible, bool isHovered, bool isReminderDue);

}  // namespace korvalin
