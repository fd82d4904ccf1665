/*
 * Works out the state of a window's menu from its browser and find state: titles, enabled commands
 * and listed Spaces. The result is a plain value that can be compared with an earlier one. Titles
 * and enabled flags are derived from the same few facts read at the start, so they agree with each
 * other.
 */
#include "common/MenuValidation.h"

#include "store/Browser.h"

namespace korvalin {

MenuValidation MenuValidation::of(const Browser& browser, const std::optional<FinderSnapshot>& finder,
                                  const ChromeWebStore::Endpoints& store) {
    const bool isPrivate = browser.isPrivate();
    const std::optional<SidebarItem> visible = browser.visibleItem();
    const std::optional<Tab> focused = browser.focusedTab();
    const bool splitVisible = visible && visible->asSplit();
    const bool favoriteVisible = visible && browser.isFavorite(visible->id());

    MenuValidation menu;
    // Stands when no item is visible; otherwise the title follows the item, such as "Unpin Split"
    // for a pinned split.
    menu.pinTitle = "Pin Tab";
    if (visible)
        menu.pinTitle = std::string(browser.isPinned(visible->id()) ? "Unpin " : "Pin ") + (splitVisible ? "Split" : "Tab");
    menu.reminderTitle = focused && browser.reminder(focused->id) ? "Remove Reminder" : "Remind Me";
    // Has a value only while the focused tab's address is an extension page of `store`; it decides
    // both the title and the enabled flag below.
    const std::optional<std::string> storeID =
        focused ? ChromeWebStore::extensionID(focused->url.absoluteString(), store) : std::nullopt;
    menu.addExtensionTitle = storeID ? ChromeWebStore::addTitle(focused->title()) : "Add This Extension";
    // Spaces past the end give no item, so three Spaces yield tags 0 to 2 and twelve yield 0 to 8.
    for (int tag = 0; tag < maximumSpaceItems; ++tag)
        if (auto item = spaceItem(browser, tag)) menu.spaces.push_back(*item);

    auto& enabled = menu.enabled;
    enabled["toggle-pinned"] = visible && !favoriteVisible && !isPrivate;
    enabled["toggle-reminder"] = focused && !isPrivate;
    for (const char* action : {"new-space", "load-extension", "add-extension-from-chrome-web-store"})
        enabled[action] = !isPrivate;
    enabled["add-extension-shown-in-focused-tab"] = storeID && !isPrivate;
    // In a Private Window these move between the panes of a split instead.
    for (const char* action : {"show-next-space", "show-previous-space"}) enabled[action] = !isPrivate || splitVisible;
    for (const char* action : {"unsplit", "focus-pane-above", "focus-pane-below"}) enabled[action] = splitVisible;
    enabled["split-with-new-tab"] = focused && !favoriteVisible;
    enabled["stop-loading"] = browser.focusedTabLoadingProgress().has_value();
    for (const char* action : {"show-find-bar", "use-selection-for-find"}) enabled[action] = finder.has_value();
    // An unknown count disables stepping just as zero does, even while the find state exists.
    const bool hasMatches = finder && finder->matchCount && *finder->matchCount > 0;
    for (const char* action : {"find-next", "find-previous"}) enabled[action] = hasMatches;
    for (const char* action : {"zoom-in", "zoom-out", "print-page"}) enabled[action] = focused.has_value();
    enabled["reset-zoom"] = focused && browser.pageZoom(focused->id) != 1.0;
    enabled["restore-last-archived-item"] = !browser.archive().empty();
    // Also off in a Private Window, because spaceItem returns none there and the list stays empty.
    enabled["switch-to-space"] = !menu.spaces.empty();
    return menu;
}

std::optional<SpaceMenuItem> MenuValidation::spaceItem(const Browser& browser, int tag) {
    const std::vector<Space>& spaces = browser.spaces();
    // The negative check must come before the cast to size_t below, which would turn -1 into a
    // huge index.
    if (browser.isPrivate() || tag < 0 || tag >= maximumSpaceItems || tag >= static_cast<int>(spaces.size()))
        return std::nullopt;
    const Space& space = spaces[static_cast<std::size_t>(tag)];
    std::string title = space.emoji ? *space.emoji + " " + space.name : space.name;
    return SpaceMenuItem{tag, std::move(title), space.id == browser.activeSpace().id};
}

bool MenuValidation::isEnabled(const std::string& action) const {
    auto found = enabled.find(action);
    // A misspelled action name also counts as enabled, since it isn't in the map.
    return found == enabled.end() || found->second;
}

}  // namespace korvalin
