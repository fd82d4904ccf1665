#pragma once

#include <functional>
#include <optional>
#include <string>

#include "base/Date.h"
#include "base/URL.h"
#include "base/UUID.h"
#include "model/UnreadCount.h"

namespace korvalin {

// One web page with its address, title and what the idle, reminder and
// favorite rules need. Pinned tabs and favorites carry a home address.
struct Tab {
    UUID id{};
    URL url;
    std::string pageTitle{};
    std::optional<URL> faviconURL{};
    std::optional<URL> homeURL{};
    std::optional<Date> idleSince{};  // absent while the tab is visible
    std::optional<Date> reminder{};
    bool hasShownUnreadCount = false;  // kept for favorites only

    // The page title, else the host without a leading "www.", else the whole address.
    std::string title() const;
    // The host without a leading "www.", else the whole address.
    std::string compactURL() const;
    bool isPinned() const { return homeURL.has_value(); }
    bool isAwayFromHome() const { return homeURL && url != *homeURL; }
    // The unread count a page carries in its title, read afresh each time.
    std::optional<std::int64_t> unreadCount() const { return korvalin::unreadCount(pageTitle); }

    friend bool operator==(const Tab&, const Tab&) = default;
};

// The short form of an address that rows show: the host as written, less a
// leading "www.", else the whole address.
std::string compactAddress(const URL& url);

// An edit applied in place to one tab wherever it lives.
using TabEdit = std::function<void(Tab&)>;

}  // namespace korvalin
