#include <cctype>

#include "store/Browser.h"
#include "store/BrowserPublication.h"

namespace korvalin {

namespace {

constexpr std::string_view category = "Browser";

// The application fetches favicons itself, outside the engine, so a page may
// only name one on the web; anything else (local files, data, custom schemes)
// would let a page make the browser read what it chose.
bool isWebAddress(const URL& url) {
    std::optional<std::string_view> scheme = url.scheme();
    if (!scheme) return false;
    std::string lower;
    for (char c : *scheme) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower == "http" || lower == "https";
}

}  // namespace

void Browser::tabDidNavigate(const UUID& id, const URL& to) {
    Publication publication(*this);
    updateTab(id, [&](Tab& tab) {
        // Another host has another favicon; the old one goes until loading finishes.
        if (tab.url.host() != to.host()) tab.faviconURL.reset();
        tab.url = to;
    });
}

void Browser::tabDidCommitNavigation(const UUID& id, const URL& to) {
    std::optional<Profile> profile = profileOfTab(id);
    if (!profile) return;
    try {
        profileDatabase(profile->id).recordVisit(to, now_());
    } catch (const std::exception& error) {
        logger_.error(category, std::string("Recording a visit in the History failed: ") + error.what());
    }
}

void Browser::tabTitleDidChange(const UUID& id, const std::string& to) {
    std::optional<Tab> found = tabInState(id);
    if (!found) return;
    std::optional<Profile> profile = profileOfTab(id);
    if (profile && !to.empty()) {
        try {
            profileDatabase(profile->id).setHistoryTitle(to, found->url);
        } catch (const std::exception& error) {
            logger_.error(category, std::string("Saving a page title in the History failed: ") + error.what());
        }
    }
    bool isFavorite = state_.favorite(id).has_value();
    Publication publication(*this);
    updateTab(id, [&](Tab& tab) {
        tab.pageTitle = to;
        // Once set the flag stays: the favorite keeps being loaded to show new counts.
        if (isFavorite && tab.unreadCount()) tab.hasShownUnreadCount = true;
    });
}

void Browser::tabDidFinishLoading(const UUID& id, const std::optional<URL>& declaredFaviconURL) {
    Publication publication(*this);
    updateTab(id, [&](Tab& tab) {
        if (declaredFaviconURL && isWebAddress(*declaredFaviconURL)) {
            tab.faviconURL = declaredFaviconURL;
        } else {
            tab.faviconURL = tab.url.resolving("/favicon.ico");
        }
    });
}

std::optional<Tab> Browser::tabInState(const UUID& id) const {
    std::optional<Tab> found;
    state_.forEachTab([&](const Tab& tab) {
        if (!found && tab.id == id) found = tab;
    });
    return found;
}

std::optional<std::int64_t> Browser::unreadCount(const UUID& ofTab) const {
    if (!loadedTabIDs_.count(ofTab)) return std::nullopt;
    std::optional<Tab> favorite = state_.favorite(ofTab);
    return favorite ? favorite->unreadCount() : std::nullopt;
}

}  // namespace korvalin
