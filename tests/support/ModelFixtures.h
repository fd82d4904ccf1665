#pragma once

// Small builders for model values, shared by the model and store tests.

#include <initializer_list>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/URL.h"
#include "base/UUID.h"
#include "model/BrowserState.h"
#include "model/SidebarItem.h"
#include "model/Space.h"
#include "model/Split.h"
#include "model/Tab.h"

namespace korvalin::fixtures {

inline URL url(std::string_view text) {
    auto parsed = URL::parse(text);
    if (!parsed) throw std::invalid_argument("not a URL: " + std::string(text));
    return *parsed;
}

// A new tab at an address, with a page title when given.
inline Tab makeTab(std::string_view address = "https://example.com/", std::string pageTitle = "") {
    return Tab{.id = UUID::random(), .url = url(address), .pageTitle = std::move(pageTitle)};
}

// A pinned tab or favorite: its home address is where it is now.
inline Tab makePinnedTab(std::string_view address = "https://example.com/", std::string pageTitle = "") {
    Tab tab = makeTab(address, std::move(pageTitle));
    tab.homeURL = tab.url;
    return tab;
}

inline SidebarItem tabItem(Tab tab) {
    return SidebarItem::tab(std::move(tab));
}

// A side-by-side split focused on its first tab.
inline Split makeSplit(std::vector<Tab> tabs) {
    UUID focus = tabs.empty() ? UUID::random() : tabs.front().id;
    return Split::make(std::move(tabs), focus);
}

inline SidebarItem splitItem(std::vector<Tab> tabs) {
    return SidebarItem::split(makeSplit(std::move(tabs)));
}

inline Space makeSpace(UUID profileID = UUID::random(), std::string name = "Space") {
    return Space{.id = UUID::random(), .name = std::move(name), .profileID = profileID};
}

// A state of one Space, which is active.
inline BrowserState makeState(Space space) {
    BrowserState state;
    state.activeSpaceID = space.id;
    state.spaces.push_back(std::move(space));
    return state;
}

inline std::vector<UUID> idsOf(const std::vector<Tab>& tabs) {
    std::vector<UUID> ids;
    for (const Tab& tab : tabs) ids.push_back(tab.id);
    return ids;
}

inline std::vector<UUID> idsOf(const std::vector<SidebarItem>& items) {
    std::vector<UUID> ids;
    for (const SidebarItem& item : items) ids.push_back(item.id());
    return ids;
}

inline std::vector<UUID> idsOf(const ItemList& items) {
    std::vector<UUID> ids;
    for (const SidebarItem& item : items) ids.push_back(item.id());
    return ids;
}

}  // namespace korvalin::fixtures
