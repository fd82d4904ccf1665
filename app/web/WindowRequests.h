#pragma once

#include <webkit/webkit.h>

#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "base/Lifetime.h"
#include "base/URL.h"
#include "base/UUID.h"
#include "common/GObjectRef.h"
#include "common/SignalConnection.h"
#include "model/LinkTarget.h"
#include "web/LinkMenu.h"

namespace korvalin {

class Browser;
class PageEvents;
class PopupWindow;
class WebViewCache;

// Pages that open and close windows: new-window links and scripts become
// tabs or popup windows, link clicks with modifiers open background tabs, a
// page closes its own window, a link's context menu gains the browser's own
// entries, and a download decided for a popup closes it. Main thread only.
class WindowRequests {
public:
    // Tabs come from `cache`; a popup's permission requests go to `events`.
    WindowRequests(Browser& browser, WebViewCache& cache, PageEvents& events);
    ~WindowRequests();
    WindowRequests(const WindowRequests&) = delete;
    WindowRequests& operator=(const WindowRequests&) = delete;

    // Follows a tab's view; answers its handlers, which the caller ends.
    std::vector<SignalConnection> observe(WebKitWebView* view);
    // The tab a view's links open from: a popup's own windows open from its opener tab.
    std::optional<UUID> openerID(WebKitWebView* view) const;
    // Closes the popups opened from that tab, or all of them.
    void closePopups(const std::optional<UUID>& ofOpener);
    // The popup windows of this window's pages that are open now.
    std::size_t popupCount() const { return popups_.size(); }

private:
    // A page's window between the engine's request and its decision to show it.
    struct PendingWindow {
        GObjectRef<WebKitWebView> webView;
        UUID openerID;
        URL url;
        SignalConnection readyHandler;
        // The source that reads what the page asked for, until it has run.
        guint featuresRead = 0;
        std::optional<int> askedWidth;
        std::optional<int> askedHeight;
    };
    struct Popup {
        GObjectRef<WebKitWebView> webView;
        std::unique_ptr<PopupWindow> window;
        UUID openerID;
        std::vector<SignalConnection> handlers;  // end before the view
    };
    // Handed to asynchronous calls, which find the requests gone when they are.
    using Owner = Lifetime::Guarded<WindowRequests>;

    void observeWindowRequests(WebKitWebView* view, std::vector<SignalConnection>& handlers);
    bool decidePolicy(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type);
    bool decideNavigationAction(WebKitWebView* view, WebKitPolicyDecision* decision);
    bool decideNewWindowAction(WebKitWebView* view, WebKitPolicyDecision* decision);
    void openLinkInTab(const URL& url, const UUID& opener, LinkTarget target);
    WebKitWebView* createWebView(WebKitWebView* view, WebKitNavigationAction* action);
    void readAskedSize(WebKitWebView* child);
    void readyToShow(WebKitWebView* child);
    void openPopup(PendingWindow pending, std::optional<int> width, std::optional<int> height);
    void dropPopup(WebKitWebView* view);
    void removeClosedPopups();
    void pageDidClose(WebKitWebView* view);
    void rewriteContextMenu(WebKitWebView* view, WebKitContextMenu* menu, WebKitHitTestResult* hit);
    GAction* linkMenuAction(LinkMenuEntry entry);
    void openLinkFromMenu(LinkMenuEntry entry, const URL& url, const UUID& opener);

    static gboolean onDecidePolicy(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer self);
    static GtkWidget* onCreate(WebKitWebView* view, WebKitNavigationAction* action, gpointer self);
    static void onReadyToShow(WebKitWebView* view, gpointer self);
    static void onClose(WebKitWebView* view, gpointer self);
    static gboolean onContextMenu(WebKitWebView* view, WebKitContextMenu* menu, WebKitHitTestResult* hit,
                                  gpointer self);

    Browser& browser_;
    WebViewCache& cache_;
    PageEvents& events_;
    std::map<WebKitWebView*, PendingWindow> pendingWindows_;
    std::map<WebKitWebView*, Popup> popups_;
    // Closed popups, removed a turn later: not from inside their window's own handler.
    std::vector<std::unique_ptr<PopupWindow>> closedPopups_;
    std::vector<GObjectRef<WebKitWebView>> closedPopupViews_;
    guint closedPopupsRemoval_ = 0;
    std::map<LinkMenuEntry, GObjectRef<GSimpleAction>> linkMenuActions_;
    Lifetime lifetime_;
};

}  // namespace korvalin
