#pragma once

#include <webkit/webkit.h>

#include <optional>
#include <string>
#include <vector>

#include "base/URL.h"

namespace korvalin {

// The browser's own entries in a link's context menu.
enum class LinkMenuEntry { openInSplit, openWithReminder, openInPrivateWindow };

// One item of a page's context menu once rewritten: an engine item kept at
// `engineIndex`, the same item with a new `title`, or one of our entries.
struct LinkMenuItem {
    std::optional<std::size_t> engineIndex;
    std::optional<std::string> title;
    std::optional<LinkMenuEntry> entry;
    bool operator==(const LinkMenuItem&) const = default;
};

// The engine's items that open a link, image, video, audio or frame in a new
// window name a new tab instead (new windows become tabs); right after the
// link's item come our entries, only "Open Link in Split" in a Private Window.
std::vector<LinkMenuItem> rewriteLinkMenu(const std::vector<WebKitContextMenuAction>& engineItems, bool isPrivate);

std::string linkMenuTitle(LinkMenuEntry entry);
// The name of the entry's action: one of its own, since the engine's menu
// tells entries apart by their actions' names.
std::string linkMenuActionName(LinkMenuEntry entry);

// Our entries load the link outside the engine's new-window path and its
// checks: only web addresses qualify.
bool opensFromLinkMenu(const URL& url);

}  // namespace korvalin
