#pragma once

#include <nlohmann/json.hpp>

#include <functional>
#include <optional>
#include <string>

#include "base/Log.h"
#include "base/UUID.h"
#include "platform/NotificationRequest.h"

namespace korvalin {

class Browser;
class NotificationCenter;
class SitePermissionRequests;

// Where a click on a notification leads: the tab, and for a page's
// notification the ID its page gave it.
struct NotificationClick {
    UUID tabID;
    std::optional<std::string> notificationID;

    friend bool operator==(const NotificationClick&, const NotificationClick&) = default;
};

// The notification bridge of one window: the page-side script that stands in
// for the page's Notification interface, and the answers to its messages from
// the window's permission broker and the desktop's notifications.
class WebNotifications {
public:
    // Answers one message; called exactly once.
    using Reply = std::function<void(nlohmann::json)>;

    // Without a center nothing is posted (a window whose pages may post none).
    WebNotifications(Browser& browser, SitePermissionRequests& requests, NotificationCenter* center,
                     Logger logger = Logger());
    WebNotifications(const WebNotifications&) = delete;
    WebNotifications& operator=(const WebNotifications&) = delete;

    void setCenter(NotificationCenter* center) { center_ = center; }
    NotificationCenter* center() const { return center_; }
    // The page script for the Profile's pages: its stored notification
    // decisions, site to "granted" or "denied", stand in place of the placeholder.
    std::string script(const UUID& profileID) const;
    // A message as the relay forwards it, {"host", "message"}, from the tab's
    // page, whose last committed address has the host `pageSite`. Only that
    // page is answered; any other document gets null.
    void receive(const std::optional<UUID>& tabID, const std::optional<std::string>& pageSite,
                 const nlohmann::json& body, Reply reply);

    // A page's notification is known by its site and its tag, or its site and
    // its ID when untagged: a page replaces and withdraws only its own site's.
    static std::string identifier(const std::string& site, const std::string& tag, const std::string& id);
    // The tab and page notification a clicked request leads to; none for a
    // request that names no tab.
    static std::optional<NotificationClick> clickOf(const NotificationRequest& request);

private:
    void show(const nlohmann::json& message, const UUID& tabID, const std::string& site);
    void close(const std::string& id, const std::string& site);

    Browser& browser_;
    SitePermissionRequests& requests_;
    NotificationCenter* center_;
    Logger logger_;
};

}  // namespace korvalin
