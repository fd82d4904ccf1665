#pragma once

#include <webkit/webkit.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <sigc++/connection.h>

#include "base/Log.h"
#include "base/URL.h"
#include "base/UUID.h"
#include "common/AppPaths.h"
#include "common/GObjectRef.h"
#include "common/WebViewConfiguration.h"
#include "model/LinkTarget.h"
#include "model/Profile.h"
#include "model/SitePermission.h"
#include "model/Tab.h"
#include "platform/LocationProvider.h"
#include "store/BrowserField.h"
#include "web/InactiveScheduling.h"
#include "web/LinkMenu.h"

namespace korvalin {

class Browser;
class PopupWindow;
class SitePermissionRequests;
class WebExtensions;
class WebGeolocation;
class WebNotifications;
class NotificationCenter;

// The web views of one browser window, one per loaded tab, each made on demand
// with its Profile's website data; the engine's navigation decisions and the
// page events that it forwards to the store. Main thread only.
class WebViewCache {
public:
    // Takes over each engine download that starts in this window's views (the
    // window's download manager).
    using DownloadHandler = std::function<void(WebKitDownload*)>;

    // Pages locate through `location`; without one, through the desktop's
    // location service. A load that has not committed after `loadTimeout`
    // is stopped, and the engine's error page says so.
    WebViewCache(Browser& browser, DownloadHandler downloadManager,
                 SitePermissionRequests& permissionRequests, AppPaths paths, Logger logger = Logger(),
                 std::unique_ptr<LocationProvider> location = nullptr,
                 std::chrono::milliseconds loadTimeout = std::chrono::seconds(60));
    ~WebViewCache();
    WebViewCache(const WebViewCache&) = delete;
    WebViewCache& operator=(const WebViewCache&) = delete;

    // The tab's cached view, or a new one that starts loading the tab's URL.
    // A tab of no Profile gets an inert view that is not cached.
    GObjectRef<WebKitWebView> webView(const Tab& tab);
    // These tabs' views keep running while hidden; views dropped from the
    // previous list are suspended again.
    void keepRunning(const std::vector<Tab>& tabs);
    void discardAll(const std::set<UUID>& except);
    void discard(const UUID& tabID);
    void applyPageZoom();
    void navigateLoadedPage(const UUID& tabID, const URL& url);
    // Removes the website data of Profiles that no longer exist, one Profile
    // at a time, and calls `done` at the end.
    void deleteDataOfDeletedProfiles(std::function<void()> done = {});
    WebExtensions& extensions();
    // The window's geolocation bridge, made on first use.
    WebGeolocation& geolocation();
    // The window's notification bridge, made with the cache.
    WebNotifications& notifications() { return *notifications_; }
    // Pages post through `center`; without one they post nothing.
    void setNotificationCenter(NotificationCenter* center);
    // A click on a notification of the tab: shows the tab and, for a page's
    // notification (`notificationID`), tells the page. A page's click whose
    // view is gone does nothing; answers whether the tab was shown.
    bool didClickNotification(const std::optional<std::string>& notificationID, const UUID& tabID);

    WebViewConfiguration configuration(const Profile& profile);
    WebKitNetworkSession* dataStore(const Profile& profile);
    WebKitWebView* makeWebView(const UUID& tabID, const UUID& profileID, const WebViewConfiguration& configuration);
    std::optional<UUID> tabID(WebKitWebView* view) const;
    std::optional<UUID> openerID(WebKitWebView* view) const;
    void reportMedia(WebKitWebView* view);
    // Rebuilds the injected scripts of every cached tab view, with the
    // Profiles' stored decisions as they are now.
    void reinstallUserScripts();
    // Asks the broker for a capture permission of the page shown in the view;
    // `grant` gets true only for an allow.
    void decide(const std::set<SitePermission>& permissions, WebKitWebView* view, std::function<void(bool)> grant);

    std::optional<InactiveSchedulingPolicy> schedulingPolicy(const UUID& tabID) const;
    const std::set<UUID>& keptRunning() const { return keptRunning_; }
    std::size_t viewCount() const { return entries_.size(); }
    // The popup windows of this window's pages that are open now.
    std::size_t popupCount() const { return popups_.size(); }

private:
    struct Entry {
        GObjectRef<WebKitWebView> webView;
        UUID profileID;
        std::vector<gulong> handlers;
        InactiveSchedulingPolicy policy = InactiveSchedulingPolicy::standard;
        // The address of the page now shown: the site a page's requests are decided for.
        std::optional<URL> committedURL;
        bool loadFailed = false;
        // Handlers of the view's script messages; none for a content manager the cache did not make.
        GObjectRef<WebKitUserContentManager> userContent;
        std::vector<gulong> messageHandlers;
        // The address the cache last asked the view to load, until a page
        // commits: the engine shows "about:blank" in place of an address it
        // refuses (a blocked port), and that must not become the tab's address.
        std::optional<URL> requestedURL;
        bool showsSubstitute = false;
        // The engine shows its error page for a failed load: that page's
        // load follows, and it is no visit of the failed address.
        bool errorPageNext = false;
        bool showsErrorPage = false;
        // Stops a load that does not commit in time.
        guint commitTimeout = 0;
    };
    // A page's window between the engine's request and its decision to show it.
    struct PendingWindow {
        GObjectRef<WebKitWebView> webView;
        UUID openerID;
        URL url;
        gulong readyHandler = 0;
        // The source that reads what the page asked for, until it has run.
        guint featuresRead = 0;
        std::optional<int> askedWidth;
        std::optional<int> askedHeight;
    };
    struct Popup {
        GObjectRef<WebKitWebView> webView;
        std::unique_ptr<PopupWindow> window;
        UUID openerID;
        std::vector<gulong> handlers;
    };
    // Whether the view's address is the engine's blank page standing in for the requested one.
    static bool isSubstitute(const Entry& entry, const char* uri);
    // Handed to asynchronous engine calls, which find the cache gone when it is.
    using Token = std::weak_ptr<WebViewCache*>;

    Entry* entry(WebKitWebView* view);
    void observe(Entry& entry);
    void setPolicy(Entry& entry, InactiveSchedulingPolicy policy);
    // Keeps a view the engine made as the tab's view.
    void adopt(WebKitWebView* view, const UUID& tabID, const UUID& profileID);
    void load(WebKitWebView* view, const URL& url);
    WebKitNetworkSession* makeSession(const std::string& folderName);
    void forget(Entry& entry);

    // Injected scripts and their messages.
    void installUserContent(WebKitUserContentManager* userContent, const UUID& profileID);
    void addUserScripts(WebKitUserContentManager* userContent, const UUID& profileID);
    void observeScriptMessages(Entry& entry);
    void observeScriptDecisions();
    Entry* entry(WebKitUserContentManager* userContent);
    static void onMediaMessage(WebKitUserContentManager* userContent, JSCValue*, gpointer self);
    static gboolean onGeolocationMessage(WebKitUserContentManager* userContent, JSCValue* value,
                                         WebKitScriptMessageReply* reply, gpointer self);
    static gboolean onNotificationsMessage(WebKitUserContentManager* userContent, JSCValue* value,
                                           WebKitScriptMessageReply* reply, gpointer self);
    // Hands a bridge message to `receive` with the sending tab and the site
    // of the page it last committed; `what` names the request in the log.
    using BridgeReceiver = std::function<void(const std::optional<UUID>& tabID, const std::optional<std::string>& site,
                                              const nlohmann::json& body, std::function<void(nlohmann::json)> reply)>;
    void answerBridgeMessage(WebKitUserContentManager* userContent, JSCValue* value, WebKitScriptMessageReply* reply,
                             const BridgeReceiver& receive, const char* what);

    // Page events.
    void didNavigate(WebKitWebView* view);
    void didChangeTitle(WebKitWebView* view);
    void didChangeLoading(WebKitWebView* view);
    void didCommit(WebKitWebView* view);
    void loadChanged(WebKitWebView* view, WebKitLoadEvent event);
    bool loadFailed(WebKitWebView* view, GError* error);
    void startCommitTimeout(Entry& entry);
    static void stopCommitTimeout(Entry& entry);
    void loadTimedOut(WebKitWebView* view);
    void didFinish(WebKitWebView* view);
    bool decidePolicy(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type);
    bool decideNavigationAction(WebKitWebView* view, WebKitPolicyDecision* decision);
    bool requestPermission(WebKitWebView* view, WebKitPermissionRequest* request);
    void watchDownloads(WebKitNetworkSession* session);

    // New windows, popups and the link menu.
    void observeWindowRequests(WebKitWebView* view, std::vector<gulong>& handlers);
    void openLinkInTab(const URL& url, const UUID& opener, LinkTarget target);
    bool decideNewWindowAction(WebKitWebView* view, WebKitPolicyDecision* decision);
    WebKitWebView* createWebView(WebKitWebView* view, WebKitNavigationAction* action);
    void readAskedSize(WebKitWebView* child);
    void readyToShow(WebKitWebView* child);
    void openPopup(PendingWindow pending, std::optional<int> width, std::optional<int> height);
    void dropPopup(WebKitWebView* view);
    void removeClosedPopups();
    // Closes the popups opened from that tab, or all of them.
    void closePopups(const std::optional<UUID>& ofOpener);
    void pageDidClose(WebKitWebView* view);
    void rewriteContextMenu(WebKitWebView* view, WebKitContextMenu* menu, WebKitHitTestResult* hit);
    GAction* linkMenuAction(LinkMenuEntry entry);
    void openLinkFromMenu(LinkMenuEntry entry, const URL& url, const UUID& opener);
    static GtkWidget* onCreate(WebKitWebView* view, WebKitNavigationAction* action, gpointer self);
    static void onReadyToShow(WebKitWebView* view, gpointer self);
    static void onClose(WebKitWebView* view, gpointer self);
    static gboolean onContextMenu(WebKitWebView* view, WebKitContextMenu* menu, WebKitHitTestResult* hit,
                                  gpointer self);
    void downloadStarted(WebKitDownload* download);
    void deleteNextData(std::vector<UUID> identifiers, std::function<void()> done);

    static void onNotify(WebKitWebView* view, GParamSpec* property, gpointer self);
    static void onLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer self);
    static gboolean onLoadFailed(WebKitWebView* view, WebKitLoadEvent, char*, GError*, gpointer self);
    static gboolean onDecidePolicy(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer self);
    static gboolean onPermissionRequest(WebKitWebView* view, WebKitPermissionRequest* request, gpointer self);
    static void onDownloadStarted(WebKitNetworkSession*, WebKitDownload* download, gpointer self);

    Browser& browser_;
    DownloadHandler downloadManager_;
    std::chrono::milliseconds loadTimeout_;
    SitePermissionRequests& permissionRequests_;
    AppPaths paths_;
    Logger logger_;
    std::unique_ptr<WebExtensions> extensions_;
    std::unique_ptr<LocationProvider> locationProvider_;
    std::unique_ptr<WebGeolocation> geolocation_;
    std::unique_ptr<WebNotifications> notifications_;
    // Shared by every page: made on first use.
    WebKitUserScript* mediaEventsScript_ = nullptr;
    sigc::connection scriptDecisionsObservation_;
    std::map<UUID, Entry> entries_;
    GObjectRef<WebKitNetworkSession> defaultDataStore_;
    std::map<UUID, GObjectRef<WebKitNetworkSession>> dataStores_;
    GObjectRef<WebKitNetworkSession> privateDataStore_;
    std::map<WebKitNetworkSession*, gulong> sessionHandlers_;
    std::set<UUID> keptRunning_;
    std::map<WebKitWebView*, PendingWindow> pendingWindows_;
    std::map<WebKitWebView*, Popup> popups_;
    // Closed popups, removed a turn later: not from inside their window's own handler.
    std::vector<std::unique_ptr<PopupWindow>> closedPopups_;
    std::vector<GObjectRef<WebKitWebView>> closedPopupViews_;
    guint closedPopupsRemoval_ = 0;
    std::map<LinkMenuEntry, GObjectRef<GSimpleAction>> linkMenuActions_;
    std::shared_ptr<WebViewCache*> self_;
};

}  // namespace korvalin
