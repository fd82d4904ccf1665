/*
 * Turns a page's notification messages into permission requests, desktop notifications and
 * withdrawals. `receive` checks the sender and dispatches; `show` posts only with a stored `allow`
 * decision, and `close` looks through the delivered notifications for the page's own. The
 * identifier and the user info written by `show` link these steps: `close` matches on both, and
 * `clickOf` reads the user info to find the tab.
 */
#include "web/WebNotifications.h"

#include "base/JsonFields.h"
#include "platform/NotificationCenter.h"
#include "platform/ReminderNotifications.h"
#include "store/Browser.h"
#include "web/BridgeMessage.h"
#include "web/InjectedScripts.h"
#include "web/SiteDecisionsScript.h"
#include "web/SitePermissionRequests.h"

namespace korvalin {

namespace {

// `show` writes these keys, and `clickOf` and `close` read them back, so they must stay the same
// on both sides.
constexpr const char* tabIDKey = "tabID";
constexpr const char* notificationIDKey = "notificationID";

// Stands in for the page's Notification interface in the top frame's page
// world. It talks to the browser through the relay (DOM events), never
// through a message handler of the page's world.
const std::string& bridgeSource() {
    static const std::string source = pageBridgeSource("notifications");
    return source;
}

}  // namespace

WebNotifications::WebNotifications(Browser& browser, SitePermissionRequests& requests, NotificationCenter* center,
                                   Logger logger)
    : browser_(browser), requests_(requests), center_(center), logger_(std::move(logger)) {}

std::string WebNotifications::script(const UUID& profileID) const {
    return siteDecisionsScript(bridgeSource(),
                               browser_.sitePermissionDecisions(SitePermission::notifications, profileID));
}

// Site "news" with tag "mail" gives "page news tag mail"; untagged with ID "7" it gives "page news
// id 7". The words "tag" and "id" keep a tag "7" apart from an ID "7".
std::string WebNotifications::identifier(const std::string& site, const std::string& tag, const std::string& id) {
    return "page " + site + (tag.empty() ? " id " + id : " tag " + tag);
}

// Reminders are tried first and lead to a tab alone. A page's notification needs both keys and a
// tab ID that parses; otherwise the click leads nowhere.
std::optional<NotificationClick> WebNotifications::clickOf(const NotificationRequest& request) {
    if (std::optional<UUID> tab = ReminderNotifications::tabID(request)) return NotificationClick{*tab, std::nullopt};
    auto tab = request.userInfo.find(tabIDKey);
    auto id = request.userInfo.find(notificationIDKey);
    if (tab == request.userInfo.end() || id == request.userInfo.end()) return std::nullopt;
    std::optional<UUID> tabID = UUID::parse(tab->second);
    if (!tabID) return std::nullopt;
    return NotificationClick{*tabID, id->second};
}

void WebNotifications::receive(const std::optional<UUID>& tabID, const std::optional<std::string>& pageSite,
                               const nlohmann::json& body, Reply reply) {
    const nlohmann::json* message = pageBridgeMessage(body, pageSite);
    if (!tabID || !message) return reply(nullptr);
    const std::string type = (*message)["type"];
    if (type == "request") {
        requests_.decide({SitePermission::notifications}, *tabID, *pageSite,
                         [reply = std::move(reply)](std::optional<PermissionDecision> decision) {
                             // The desktop asks no authorization of its own.
                             reply(permissionAnswer(decision, "default"));
                         });
        // `reply` has been moved into the callback, so falling through to the last line would call
        // an emptied function.
        return;
    }
    if (type == "show") show(*message, *tabID, *pageSite);
    if (type == "close" && message->contains("id") && (*message)["id"].is_string())
        close((*message)["id"].get<std::string>(), *pageSite);
    // "show", "close" and unknown types all end here: the page gets null whether or not anything
    // was posted or withdrawn.
    reply(nullptr);
}

void WebNotifications::show(const nlohmann::json& message, const UUID& tabID, const std::string& site) {
    // The decision is read again for each notification, under the Profile of the tab, so a
    // permission withdrawn since the page loaded takes effect at once.
    std::optional<Profile> profile = browser_.profileOfTab(tabID);
    if (!center_ || !profile ||
        browser_.permissionDecisionForSite({SitePermission::notifications}, site, profile->id) !=
            PermissionDecision::allow)
        return;
    // The ID is required even with a tag, because `close` and the click find the notification by
    // it.
    if (!message.contains("id") || !message["id"].is_string()) return;
    const std::string id = message["id"];
    // For site "news" the body "Hello" becomes "news", a line break and "Hello". An empty body
    // leaves just "news", without a trailing break.
    const std::string body = stringField(message, "body").value_or("");
    // The desktop shows no subtitle: the site heads the body.
    NotificationRequest request{identifier(site, stringField(message, "tag").value_or(""), id),
                                stringField(message, "title").value_or(""),
                                body.empty() ? site : site + "\n" + body,
                                {{tabIDKey, tabID.string()}, {notificationIDKey, id}},
                                std::nullopt};
    // A failed post is logged and goes no further, so `receive` still reaches its reply.
    try {
        center_->post(request);
    } catch (const std::exception& error) {
        logger_.error("Notifications", "Posting a notification of " + site + " failed: " + error.what());
    }
}

void WebNotifications::close(const std::string& id, const std::string& site) {
    if (!center_) return;
    // The closing space keeps site "news" from matching the notifications of "newsroom".
    const std::string ofSite = "page " + site + " ";
    std::vector<std::string> identifiers;
    for (const NotificationRequest& request : center_->delivered()) {
        auto given = request.userInfo.find(notificationIDKey);
        // The ID is compared through the user info because a tagged identifier does not contain
        // it. If ID "8" has replaced "7" under one tag, closing "7" leaves the newer one alone.
        if (request.identifier.starts_with(ofSite) && given != request.userInfo.end() && given->second == id)
            identifiers.push_back(request.identifier);
    }
    center_->withdraw(identifiers);
}

}  // namespace korvalin
