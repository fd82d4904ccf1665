/*
 * Turns the engine's context menu for a page into the browser's own. rewriteLinkMenu builds the
 * list of items, linkMenuTitle and linkMenuActionName give the text and the action name of an
 * added entry, and opensFromLinkMenu tests a link's address. The results depend on the arguments
 * alone. rewriteLinkMenu never sees the address, so testing the link is a separate call.
 */
#include "web/LinkMenu.h"

#include <cctype>

namespace korvalin {

namespace {

// The engine's own titles, with "New Window" read as "New Tab".
std::optional<std::string> newTabTitle(WebKitContextMenuAction action) {
    // The underscore marks the mnemonic letter, as GTK menus read it. An action outside these
    // cases gets no title, so its item keeps the engine's.
    switch (action) {
        case WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW:
            return "Open Link in New _Tab";
        case WEBKIT_CONTEXT_MENU_ACTION_OPEN_IMAGE_IN_NEW_WINDOW:
            return "Open _Image in New Tab";
        case WEBKIT_CONTEXT_MENU_ACTION_OPEN_FRAME_IN_NEW_WINDOW:
            return "Open _Frame in New Tab";
        case WEBKIT_CONTEXT_MENU_ACTION_OPEN_VIDEO_IN_NEW_WINDOW:
            return "Open _Video in New Tab";
        case WEBKIT_CONTEXT_MENU_ACTION_OPEN_AUDIO_IN_NEW_WINDOW:
            return "Open _Audio in New Tab";
        default:
            return std::nullopt;
    }
}

}  // namespace

std::vector<LinkMenuItem> rewriteLinkMenu(const std::vector<WebKitContextMenuAction>& engineItems, bool isPrivate) {
    std::vector<LinkMenuItem> menu;
    bool entriesAdded = false;
    for (std::size_t i = 0; i < engineItems.size(); ++i) {
        // Engine items keep their order and index. For {reload, open link in new window} the menu
        // is index 0, index 1 with a new title, then three entries of ours, or one when isPrivate
        // is set.
        menu.push_back(LinkMenuItem{i, newTabTitle(engineItems[i]), std::nullopt});
        // Only the first link item is followed by our entries; a repeated one is still retitled.
        if (entriesAdded || engineItems[i] != WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW) continue;
        entriesAdded = true;
        menu.push_back(LinkMenuItem{std::nullopt, std::nullopt, LinkMenuEntry::openInSplit});
        if (isPrivate) continue;
        menu.push_back(LinkMenuItem{std::nullopt, std::nullopt, LinkMenuEntry::openWithReminder});
        menu.push_back(LinkMenuItem{std::nullopt, std::nullopt, LinkMenuEntry::openInPrivateWindow});
    }
    return menu;
}

std::string linkMenuTitle(LinkMenuEntry entry) {
    switch (entry) {
        case LinkMenuEntry::openInSplit:
            return "Open Link in Split";
        case LinkMenuEntry::openWithReminder:
            return "Open Link with Reminder";
        case LinkMenuEntry::openInPrivateWindow:
            return "Open Link in Private Window";
    }
    return "";
}

std::string linkMenuActionName(LinkMenuEntry entry) {
    switch (entry) {
        case LinkMenuEntry::openInSplit:
            return "open-link-in-split";
        case LinkMenuEntry::openWithReminder:
            return "open-link-with-reminder";
        case LinkMenuEntry::openInPrivateWindow:
            return "open-link-in-private-window";
    }
    return "";
}

bool opensFromLinkMenu(const URL& url) {
    std::optional<std::string_view> written = url.scheme();
    if (!written) return false;
    std::string scheme(*written);
    // Schemes match in any case, so "HTTPS" passes. std::tolower is undefined for negative values,
    // hence the cast to unsigned char.
    for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return scheme == "http" || scheme == "https";
}

}  // namespace korvalin
