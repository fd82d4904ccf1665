#pragma once

#include <webkit/webkit.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "base/Lifetime.h"
#include "base/Log.h"
#include "base/URL.h"
#include "base/UUID.h"
#include "model/SitePermission.h"

namespace korvalin {

struct ErrorPage;

class Browser;
class SitePermissionRequests;

// Forwards what the engine reports about a tab's page to the store: its
// address, title, loading, media and favicon, and its capture permission
// requests to the broker. Keeps each page's load state, so a refused or
// failed address never becomes the tab's. Main thread only.
class PageEvents {
public:
    // The tab a view shows, if the cache holds it.
    using TabOf = std::function<std::optional<UUID>(WebKitWebView*)>;

    // A load that has not committed after `loadTimeout` is stopped.
    PageEvents(Browser& browser, SitePermissionRequests& permissionRequests, Logger logger,
               std::chrono::milliseconds loadTimeout, TabOf tabOf);
    ~PageEvents();
    PageEvents(const PageEvents&) = delete;
    PageEvents& operator=(const PageEvents&) = delete;

    // Follows a tab's view; answers its handlers, for the caller to disconnect
    // before `forget`.
    std::vector<gulong> observe(WebKitWebView* view);
    // Answers a view's permission requests, a popup's too; the handler is the caller's.
    gulong observePermissionRequests(WebKitWebView* view);
    void forget(WebKitWebView* view);
    // The address the cache asks the view to load, kept until a page commits:
    // the engine shows "about:blank" in place of an address it refuses (a
    // blocked port), and that must not become the tab's address.
    void willLoad(WebKitWebView* view, const URL& url);
    // The address of the page now shown: the site a page's requests are decided for.
    std::optional<URL> committedURL(WebKitWebView* view) const;
    void reportMedia(WebKitWebView* view);
    // Asks the broker for a capture permission of the page shown in the view;
    // `grant` gets true only for an allow.
    void decide(const std::set<SitePermission>& permissions, WebKitWebView* view, std::function<void(bool)> grant);

private:
    struct PageLoad {
        std::optional<URL> committedURL;
        bool loadFailed = false;
        std::optional<URL> requestedURL;
        bool showsSubstitute = false;
        // A failed load is followed by the load of our error page, which is
        // no visit of the failed address.
        bool errorPageNext = false;
        bool showsErrorPage = false;
        // Stops a load that does not commit in time.
        guint commitTimeout = 0;
    };
    PageLoad* page(WebKitWebView* view);
    // Whether the view's address is the engine's blank page standing in for the requested one.
    static bool isSubstitute(const PageLoad& page, const char* uri);
    void didNavigate(WebKitWebView* view);
    void didChangeTitle(WebKitWebView* view);
    void didChangeLoading(WebKitWebView* view);
    void didCommit(WebKitWebView* view);
    void loadChanged(WebKitWebView* view, WebKitLoadEvent event);
    // Shows our error page in place of the failed one.
    bool loadFailed(WebKitWebView* view, const char* uri, GError* error);
    void showErrorPage(WebKitWebView* view, PageLoad& page, const ErrorPage& errorPage);
    void startCommitTimeout(WebKitWebView* view, PageLoad& page);
    static void stopCommitTimeout(PageLoad& page);
    void loadTimedOut(WebKitWebView* view);
    void didFinish(WebKitWebView* view);
    bool requestPermission(WebKitWebView* view, WebKitPermissionRequest* request);

    static void onNotify(WebKitWebView* view, GParamSpec* property, gpointer self);
    static void onLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer self);
    static gboolean onLoadFailed(WebKitWebView* view, WebKitLoadEvent, char*, GError*, gpointer self);
    static gboolean onPermissionRequest(WebKitWebView* view, WebKitPermissionRequest* request, gpointer self);

    Browser& browser_;
    SitePermissionRequests& permissionRequests_;
    Logger logger_;
    std::chrono::milliseconds loadTimeout_;
    TabOf tabOf_;
    std::map<WebKitWebView*, PageLoad> pages_;
    // Handed to asynchronous engine calls, which find the forwarder gone when it is.
    Lifetime lifetime_;
};

}  // namespace korvalin
