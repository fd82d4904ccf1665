/*
 * Maps each kind of pick to the icon, texts and hint of its row. of() visits the pick's variant
 * with Describe, whose overloads fill the fields in declaration order; an empty subtitle or hint
 * means the row leaves that label out.
 */
#include "window/CommandBarRowContent.h"

namespace korvalin {

namespace {

constexpr const char* globeIcon = "web-browser-symbolic";
constexpr const char* searchIcon = "system-search-symbolic";
constexpr const char* clockIcon = "document-open-recent-symbolic";

struct Describe {
    CommandBarRowContent operator()(const CommandBarTarget& target) const {
        if (const auto* address = std::get_if<CommandBarTarget::Address>(&target.value))
            return {globeIcon, {}, address->url.absoluteString(), std::nullopt, std::nullopt};
        // std::get throws if the target holds something other than an address or a search, so a
        // new kind needs its own branch before this.
        const auto& search = std::get<CommandBarTarget::Search>(target.value);
        return {searchIcon, {}, "Search Google for \u201C" + search.text + "\u201D", std::nullopt, std::nullopt};
    }
    CommandBarRowContent operator()(const Tab& tab) const {
        return {std::nullopt, {tab.faviconURL}, tab.title(), tab.compactURL(), "Switch to Tab"};
    }
    CommandBarRowContent operator()(const HistoryEntry& entry) const {
        return {clockIcon, {}, entry.title(), entry.url.absoluteString(), std::nullopt};
    }
    CommandBarRowContent operator()(const ArchivedItem& archived) const {
        CommandBarRowContent content{std::nullopt, {}, archived.item.title(), archived.item.compactURL(), "Restore"};
        // An archived item with three tabs gets three favicons, in tab order.
        for (const Tab& tab : archived.item.tabs()) content.favicons.push_back(tab.faviconURL);
        return content;
    }
};

}  // namespace

CommandBarRowContent CommandBarRowContent::of(const CommandBarPick& pick) {
    return std::visit(Describe{}, pick.value);
}

}  // namespace korvalin
