#pragma once

#include <sigc++/signal.h>
#include <webkit/webkit.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/Lifetime.h"
#include "base/Log.h"
#include "base/URL.h"
#include "base/UUID.h"
#include "common/AppPaths.h"
#include "common/GObjectRef.h"
#include "common/SignalConnection.h"
#include "common/WebViewConfiguration.h"
#include "model/Profile.h"
#include "model/Tab.h"
#include "platform/LocationProvider.h"
#include "store/BrowserField.h"
#include "web/InactiveScheduling.h"

namespace korvalin {

class Browser;
class ExtensionPageSwitch;
class NotificationCenter;
class PageBridges;
class PageEvents;
class ProfileDataStores;
class SitePermissionRequests;
class SwipeGestures;
class WebExtensions;
class WebGeolocation;
class WebNotifications;
class WindowRequests;

// The web views of one browser window, one per loaded tab, each made on demand
// with its Profile's website data, and the window's extension manager. Its
// helpers keep the Profiles' data stores, answer the pages' bridges, open
// their windows and forward their events to the store. Main thread only.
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
    WebNotifications& notifications();
    // Pages post through `center`; without one they post nothing.
    void setNotificationCenter(NotificationCenter* center);
    // A click on a notification of the tab: shows the tab and, for a page's
    // notification (`notificationID`), tells the page. A page's click whose
    // view is gone does nothing; answers whether the tab was shown.
    bool didClickNotification(const std::optional<std::string>& notificationID, const UUID& tabID);

    // What a view of the Profile is made with: its session, settings and injected scripts.
    WebViewConfiguration configuration(const Profile& profile);
    WebKitNetworkSession* dataStore(const Profile& profile);
    WebKitWebView* makeWebView(const UUID& tabID, const UUID& profileID, const WebViewConfiguration& configuration);
    // Keeps a view the engine made as the tab's view; `extensionPages` as in its configuration.
    void adopt(WebKitWebView* view, const UUID& tabID, const UUID& profileID,
               const std::optional<std::string>& extensionPages = std::nullopt);
    // Starts loading `url` in a view of the cache.
    void load(WebKitWebView* view, const URL& url);
    // The tab's view if the cache holds one; makes none.
    WebKitWebView* cachedView(const UUID& tabID) const;
    std::optional<UUID> tabID(WebKitWebView* view) const;
    // Rebuilds the injected scripts of every cached tab view, with the
    // Profiles' stored decisions as they are now.
    void reinstallUserScripts();

    // Where the tab views' back/forward swipes are on.
    SwipeGestures& swipeGestures() { return *swipes_; }
    // Emitted after a tab got a new view in place of the one it had (it moved
    // into or out of an extension's own pages); whoever shows the tab shows the new one.
    sigc::signal<void(const UUID& tabID)> viewReplaced;

    const std::set<UUID>& keptRunning() const { return keptRunning_; }
    std::size_t viewCount() const { return entries_.size(); }
    // The popup windows of this window's pages that are open now.
    std::size_t popupCount() const;

private:
    struct Entry {
        GObjectRef<WebKitWebView> webView;
        UUID profileID;
        // The view's signal handlers, whichever helper they call.
        std::vector<SignalConnection> handlers;
        InactiveSchedulingPolicy policy = InactiveSchedulingPolicy::standard;
    };
    void observe(const UUID& tabID, Entry& entry, const std::optional<std::string>& extensionPages);
    // Gives the view's tab a view of the kind `url` needs, which loads it.
    void replaceView(WebKitWebView* view, const URL& url);
    void setPolicy(Entry& entry, InactiveSchedulingPolicy policy);
    void forget(Entry& entry);
    // Drops the tab's view and what hangs on it; the caller tells the extensions.
    GObjectRef<WebKitWebView> release(const UUID& tabID);
    void downloadStarted(WebKitDownload* download);
    // A link in an extension's own page (its popup's, for one) that leaves it: a new tab.
    void openLinkOfExtension(const std::string& address);

    Browser& browser_;
    DownloadHandler downloadManager_;
    SitePermissionRequests& permissionRequests_;
    AppPaths paths_;
    Logger logger_;
    std::unique_ptr<WebExtensions> extensions_;
    std::unique_ptr<ProfileDataStores> dataStores_;
    std::unique_ptr<PageEvents> events_;
    std::unique_ptr<PageBridges> bridges_;
    std::unique_ptr<WindowRequests> windowRequests_;
    std::unique_ptr<SwipeGestures> swipes_;
    std::unique_ptr<ExtensionPageSwitch> pageSwitch_;
    std::map<UUID, Entry> entries_;
    std::set<UUID> keptRunning_;
    // New views whose first load waits for the extensions' rules: the address
    // each loads then, the newest asked for.
    std::map<WebKitWebView*, URL> heldLoads_;
    // Handed to asynchronous calls, which find the cache gone when it is.
    Lifetime lifetime_;
};

}  // namespace korvalin
