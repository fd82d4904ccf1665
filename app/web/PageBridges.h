#pragma once

#include <sigc++/connection.h>
#include <webkit/webkit.h>

#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "base/Log.h"
#include "base/URL.h"
#include "base/UUID.h"
#include "common/GObjectRef.h"
#include "common/SignalConnection.h"
#include "platform/LocationProvider.h"

namespace korvalin {

class Browser;
class NotificationCenter;
class SitePermissionRequests;
class WebGeolocation;
class WebNotifications;

// The scripts a window injects into its tabs' pages and the messages they
// post back: media changes, and the location and notification bridges, whose
// scripts are rebuilt when the stored site decisions change. Main thread only.
class PageBridges {
public:
    // A page posted that its media changed.
    using MediaDidChange = std::function<void(WebKitWebView*)>;
    // The address of the page the view shows now, if one committed.
    using CommittedURL = std::function<std::optional<URL>(WebKitWebView*)>;

    // Pages locate through `location`; without one, through the desktop's location service.
    PageBridges(Browser& browser, SitePermissionRequests& permissionRequests, Logger logger,
                std::unique_ptr<LocationProvider> location, MediaDidChange mediaDidChange, CommittedURL committedURL);
    ~PageBridges();
    PageBridges(const PageBridges&) = delete;
    PageBridges& operator=(const PageBridges&) = delete;

    // Fills a content manager made for a page of the Profile with the scripts and their message names.
    void install(WebKitUserContentManager* userContent, const UUID& profileID);
    // Answers the messages of a tab's page whose content `install` filled; others are left alone.
    void observe(WebKitWebView* view, const UUID& tabID, const UUID& profileID);
    void forget(WebKitWebView* view);
    // Rebuilds the injected scripts of every observed page, with the
    // Profiles' stored decisions as they are now.
    void reinstallUserScripts();
    // The window's geolocation bridge, made on first use.
    WebGeolocation& geolocation();
    // The window's notification bridge, made with the bridges.
    WebNotifications& notifications() { return *notifications_; }
    // A click on a notification of the tab: shows the tab and, for a page's
    // notification (`notificationID`), tells the page in `view`. A page's click
    // without a view does nothing; answers whether the tab was shown.
    bool didClickNotification(const std::optional<std::string>& notificationID, const UUID& tabID, WebKitWebView* view);

private:
    struct Page {
        WebKitWebView* view = nullptr;
        UUID tabID;
        UUID profileID;
        GObjectRef<WebKitUserContentManager> userContent;
        std::vector<SignalConnection> handlers;  // end before the content manager
    };
    // Hands a bridge message to `receive` with the sending tab and the site
    // of the page it last committed; `what` names the request in the log.
    using BridgeReceiver = std::function<void(const std::optional<UUID>& tabID, const std::optional<std::string>& site,
                                              const nlohmann::json& body, std::function<void(nlohmann::json)> reply)>;

    void addUserScripts(WebKitUserContentManager* userContent, const UUID& profileID);
    void observeScriptDecisions();
    Page* page(WebKitUserContentManager* userContent);
    void answerBridgeMessage(WebKitUserContentManager* userContent, JSCValue* value, WebKitScriptMessageReply* reply,
                             const BridgeReceiver& receive, const char* what);
    static void onMediaMessage(WebKitUserContentManager* userContent, JSCValue*, gpointer self);
    static gboolean onGeolocationMessage(WebKitUserContentManager* userContent, JSCValue* value,
                                         WebKitScriptMessageReply* reply, gpointer self);
    static gboolean onNotificationsMessage(WebKitUserContentManager* userContent, JSCValue* value,
                                           WebKitScriptMessageReply* reply, gpointer self);

    Browser& browser_;
    SitePermissionRequests& permissionRequests_;
    Logger logger_;
    MediaDidChange mediaDidChange_;
    CommittedURL committedURL_;
    std::unique_ptr<LocationProvider> locationProvider_;
    std::unique_ptr<WebGeolocation> geolocation_;
    std::unique_ptr<WebNotifications> notifications_;
    // Shared by every page: made on first use.
    WebKitUserScript* mediaEventsScript_ = nullptr;
    sigc::connection scriptDecisionsObservation_;
    std::map<WebKitWebView*, Page> pages_;
};

}  // namespace korvalin
