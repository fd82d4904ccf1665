/*
 * Builds the context menus of the sidebar as plain lists of titles and actions, and picks the fill
 * of a tab row. Nothing here runs an action or touches a widget: rowMenuModel turns the lists into
 * GTK menus. The same action can carry different titles, so the state passed in decides the
 * wording alone.
 */
#include "sidebar/RowMenu.h"

namespace korvalin {

RowMenu tabRowMenu(const Tab& tab, std::optional<int> splitCount, bool hasReminder, bool isPrivate) {
    RowMenu menu;
    if (splitCount) {
        menu.push_back({"Split " + std::to_string(*splitCount) + " Tabs", RowAction::split});
        menu.push_back(RowMenuEntry::divider());
    }
    if (!isPrivate) {
        menu.push_back({tab.isPinned() ? "Unpin Tab" : "Pin Tab", RowAction::togglePinned});
        menu.push_back({"Add to Favorites", RowAction::addToFavorites});
        menu.push_back({hasReminder ? "Remove Reminder" : "Remind Me", RowAction::toggleReminder});
    }
    if (tab.isAwayFromHome()) menu.push_back({"Reset to Home URL", RowAction::resetToHome});
    // Added even when nothing stands before it: a private tab at its home URL, with no split on
    // offer, gives just a divider and "Close Tab". rowMenuModel drops the empty section.
    menu.push_back(RowMenuEntry::divider());
    menu.push_back({tab.isPinned() ? "Unload Tab" : "Close Tab", RowAction::close});
    return menu;
}

RowMenu splitMenu(bool isPinned, bool isPrivate) {
    RowMenu menu;
    if (!isPrivate) menu.push_back({isPinned ? "Unpin Split" : "Pin Split", RowAction::togglePinned});
    menu.push_back({"Unsplit", RowAction::unsplit});
    menu.push_back(RowMenuEntry::divider());
    menu.push_back({isPinned ? "Unload Split" : "Close Split", RowAction::close});
    return menu;
}

RowMenu splitMemberMenu(bool hasReminder, bool isPinned, bool isPrivate) {
    RowMenu menu;
    if (!isPrivate) {
        menu.push_back({hasReminder ? "Remove Reminder" : "Remind Me", RowAction::toggleReminder});
        menu.push_back(RowMenuEntry::divider());
    }
    // An unpinned split outside a Private Window gives "Remind Me", divider, "Pin Split",
    // "Unsplit", divider, "Close Split"; in a private one the result equals splitMenu's.
    RowMenu rest = splitMenu(isPinned, isPrivate);
    menu.insert(menu.end(), rest.begin(), rest.end());
    return menu;
}

RowMenu favoriteTileMenu(const Tab& tab, bool hasReminder) {
    RowMenu menu;
    if (tab.isAwayFromHome()) menu.push_back({"Reset to Home URL", RowAction::resetToHome});
    menu.push_back({"Remove from Favorites", RowAction::removeFromFavorites});
    menu.push_back({hasReminder ? "Remove Reminder" : "Remind Me", RowAction::toggleReminder});
    menu.push_back(RowMenuEntry::divider());
    menu.push_back({"Unload Tab", RowAction::close});
    return menu;
}

TabRowFill tabRowFill(bool isPickedForSplit, bool isVisible, bool isHovered, bool isReminderDue) {
    // The order is the priority: a visible row that is also hovered and has a due reminder gets
    // the visible fill.
    if (isPickedForSplit) return TabRowFill::picked;
    if (isVisible) return TabRowFill::visible;
    if (isHovered) return TabRowFill::hovered;
    if (isReminderDue) return TabRowFill::reminderDue;
    return TabRowFill::clear;
}

}  // namespace korvalin
