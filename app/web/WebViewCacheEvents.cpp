// The engine's reports about a cached view's page and the decisions asked of
// the cache: page events, navigation policy and capture permissions.
#include <libsoup/soup.h>

#include "store/Browser.h"
#include "common/GObjectRef.h"
#include "web/NavigationPolicy.h"
#include "web/PopupWindow.h"
#include "web/SitePermissionRequests.h"
#include "web/UserGestureGate.h"
#include "web/WebViewCache.h"

namespace korvalin {

// One handler serves several properties, told apart by name. A name not listed here ends in
// `reportMedia`, so a newly connected property needs its own branch unless it concerns media.
void WebViewCache::onNotify(WebKitWebView* view, GParamSpec* property, gpointer self) {
    auto* cache = static_cast<WebViewCache*>(self);
    std::string_view name = g_param_spec_get_name(property);
    if (name == "uri")
        cache->didNavigate(view);
    else if (name == "title")
        cache->didChangeTitle(view);
    else if (name == "is-loading" || name == "estimated-load-progress")
        cache->didChangeLoading(view);
    else
        cache->reportMedia(view);
}

void WebViewCache::onLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer self) {
    static_cast<WebViewCache*>(self)->loadChanged(view, event);
}

// Drives the entry's flags through a load. When a page fails, `loadFailed` sets `errorPageNext`;
// the next start turns that into `showsErrorPage`, and that page's commit and finish are then kept
// from the browser. A redirect matches no branch, so one commit timeout covers the whole chain.
void WebViewCache::loadChanged(WebKitWebView* view, WebKitLoadEvent event) {
    Entry* entry = this->entry(view);
    if (!entry) return;
    if (event == WEBKIT_LOAD_STARTED) {
        entry->loadFailed = entry->showsSubstitute = false;
        // The flag is used up by this one start, so the load after the error page counts as a
        // normal one.
        entry->showsErrorPage = std::exchange(entry->errorPageNext, false);
        // Returns before `requestedURL` is touched and before a timer starts, so the error page
        // neither replaces the address nor times out.
        if (entry->showsErrorPage) return;
        // A link's address too: the engine shows "about:blank" for one it refuses.
        const char* uri = webkit_web_view_get_uri(view);
        // Skipping "about:blank" leaves the address asked for in `requestedURL`, which
        // `isSubstitute` later compares with.
        if (uri && std::string_view(uri) != "about:blank")
            if (std::optional<URL> url = URL::parse(uri)) entry->requestedURL = url;
        startCommitTimeout(*entry);
    }
    if (event == WEBKIT_LOAD_COMMITTED) {
        // The limit is on the wait for the first answer; once committed, a page may take as long
        // as it likes to finish.
        stopCommitTimeout(*entry);
        if (entry->showsErrorPage) {
            // The failed address stays the tab's, as no visit.
            if (std::optional<UUID> tab = tabID(view)) permissionRequests_.cancelRequests(*tab);
            return;
        }
        didCommit(view);
    }
    // The engine reports a finish after a failure too; a failed load is not
    // reported, and neither is the page shown in place of a refused or failed one.
    if (event == WEBKIT_LOAD_FINISHED) {
        // Covers a load that ends without a commit, whose timer would otherwise still fire.
        stopCommitTimeout(*entry);
        if (!entry->loadFailed && !entry->showsSubstitute && !entry->showsErrorPage) didFinish(view);
    }
}

// True when "about:blank" appears though another address was asked for. False when "about:blank"
// itself was asked for, or when nothing is pending because `didCommit` cleared `requestedURL`.
bool WebViewCache::isSubstitute(const Entry& entry, const char* uri) {
    return uri && std::string_view(uri) == "about:blank" && entry.requestedURL &&
           entry.requestedURL->absoluteString() != "about:blank";
}

gboolean WebViewCache::onLoadFailed(WebKitWebView* view, WebKitLoadEvent, char*, GError* error, gpointer self) {
    return static_cast<WebViewCache*>(self)->loadFailed(view, error);
}

// Returns false in every case, so the engine's own handler still runs; this only records what that
// handler is about to do.
bool WebViewCache::loadFailed(WebKitWebView* view, GError* error) {
    Entry* entry = this->entry(view);
    if (!entry) return false;
    entry->loadFailed = true;
    stopCommitTimeout(*entry);
    // The engine's own handler shows its error page, except for a load that
    // was stopped or became a download, which leaves the page as it was.
    const bool showsNothing = g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) ||
                              g_error_matches(error, WEBKIT_POLICY_ERROR,
                                              WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE) ||
                              g_error_matches(error, WEBKIT_MEDIA_ERROR, WEBKIT_MEDIA_ERROR_WILL_HANDLE_LOAD);
    // For the three errors above no page follows. Setting the flag for them would make the user's
    // next real load pass as an error page and go unreported.
    if (!showsNothing) entry->errorPageNext = true;
    return false;
}

// An entry has at most one timer, so a new load restarts the wait. The cache is held weakly, and
// the view only as an address to look up: `loadTimedOut` uses it after `entry` has found it.
void WebViewCache::startCommitTimeout(Entry& entry) {
    stopCommitTimeout(entry);
    struct Held {
        Token cache;
        WebKitWebView* view;
    };
    entry.commitTimeout = g_timeout_add_full(
        G_PRIORITY_DEFAULT, static_cast<guint>(loadTimeout_.count()),
        [](gpointer data) -> gboolean {
            auto* held = static_cast<Held*>(data);
            if (auto cache = held->cache.lock()) (*cache)->loadTimedOut(held->view);
            // The source removes itself here, so its id must not be removed a second time;
            // `loadTimedOut` clears it.
            return G_SOURCE_REMOVE;
        },
        new Held{self_, entry.webView.get()}, [](gpointer data) { delete static_cast<Held*>(data); });
}

void WebViewCache::stopCommitTimeout(Entry& entry) {
    // Zero means no timer. The id is cleared as it is removed, so calling this twice does no harm.
    if (entry.commitTimeout) g_source_remove(std::exchange(entry.commitTimeout, 0));
}

void WebViewCache::loadTimedOut(WebKitWebView* view) {
    Entry* entry = this->entry(view);
    if (!entry) return;
    // Cleared before the signal below, whose handling reaches `stopCommitTimeout` through
    // `loadFailed` while this source is still running.
    entry->commitTimeout = 0;
    // The pending address comes first; the view's own is used only if none is known, and may be
    // empty.
    std::string uri = entry->requestedURL ? entry->requestedURL->absoluteString()
                                          : std::string(webkit_web_view_get_uri(view) ? webkit_web_view_get_uri(view) : "");
    logger_.info("WebViewCache", "A page did not answer in time; its load was stopped");
    // Reported as the engine reports a failed load, so its own handler shows
    // its error page in place of the one that never came.
    GError* error = g_error_new(WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_FAILED,
                                "The server did not answer within %lld seconds.",
                                static_cast<long long>(std::chrono::duration_cast<std::chrono::seconds>(loadTimeout_).count()));
    // The plain "failed" code is not among those `loadFailed` treats as showing nothing, so the
    // error page that follows is flagged as one. The seconds in the message are rounded down: a
    // limit of 1500 ms reads as 1.
    gboolean handled = FALSE;
    g_signal_emit_by_name(view, "load-failed", WEBKIT_LOAD_STARTED, uri.c_str(), error, &handled);
    // The handlers only borrow the error, so it is freed after the emission.
    g_error_free(error);
}

gboolean WebViewCache::onDecidePolicy(WebKitWebView* view, WebKitPolicyDecision* decision,
                                      WebKitPolicyDecisionType type, gpointer self) {
    return static_cast<WebViewCache*>(self)->decidePolicy(view, decision, type);
}

gboolean WebViewCache::onPermissionRequest(WebKitWebView* view, WebKitPermissionRequest* request, gpointer self) {
    return static_cast<WebViewCache*>(self)->requestPermission(view, request);
}

// The address can change before anything is committed, so this reports where the tab is heading;
// visits are reported by `didCommit`.
void WebViewCache::didNavigate(WebKitWebView* view) {
    std::optional<UUID> tab = tabID(view);
    const char* uri = webkit_web_view_get_uri(view);
    // The tab is checked first, which makes `at` certain to find the entry. A substitute page is
    // passed over, so the tab keeps the address asked for.
    if (!tab || !uri || isSubstitute(entries_.at(*tab), uri)) return;
    if (std::optional<URL> url = URL::parse(uri)) browser_.tabDidNavigate(*tab, *url);
}

void WebViewCache::didChangeTitle(WebKitWebView* view) {
    std::optional<UUID> tab = tabID(view);
    if (!tab) return;
    const char* title = webkit_web_view_get_title(view);
    // A page without a title is reported as an empty string, which replaces the previous page's
    // title.
    browser_.tabTitleDidChange(*tab, title ? title : "");
}

void WebViewCache::didChangeLoading(WebKitWebView* view) {
    std::optional<UUID> tab = tabID(view);
    if (!tab) return;
    // Left empty when nothing is loading, which tells the browser that the load is over; 0.0 would
    // mean one that has just begun.
    std::optional<double> progress;
    if (webkit_web_view_is_loading(view)) progress = webkit_web_view_get_estimated_load_progress(view);
    browser_.tabLoadingDidChange(*tab, progress);
}

// The order matters: requests of the page that left are cancelled, the substitute check reads
// `requestedURL`, and only then is that address cleared and the visit reported.
void WebViewCache::didCommit(WebKitWebView* view) {
    std::optional<UUID> tab = tabID(view);
    const char* uri = webkit_web_view_get_uri(view);
    if (!tab || !uri) return;
    std::optional<URL> url = URL::parse(uri);
    if (!url) return;
    Entry& committed = entries_.at(*tab);
    // Set for a substitute page too, so that `decide` judges the page now shown and not the one
    // before it.
    committed.committedURL = url;
    permissionRequests_.cancelRequests(*tab);
    // The tab keeps the address it was asked to load, and no visit is recorded.
    committed.showsSubstitute = isSubstitute(committed, uri);
    if (committed.showsSubstitute) return;
    // After this a later move to "about:blank" counts as real: the start leaves `requestedURL`
    // empty, so `isSubstitute` answers false and the visit is reported.
    committed.requestedURL.reset();
    browser_.tabDidCommitNavigation(*tab, *url);
    // Asked for after the browser has learned the new address, so the zoom fits the page just
    // committed.
    webkit_web_view_set_zoom_level(view, browser_.pageZoom(*tab));
}

namespace {

// Travels with the script call. The browser pointer is used only after the weak reference shows
// that the cache still exists.
struct FaviconQuery {
    std::weak_ptr<WebViewCache*> cache;
    UUID tabID;
    Browser* browser;
};

// Takes ownership of the query, so it is freed on each way out.
void faviconQueryDone(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<FaviconQuery> query(static_cast<FaviconQuery*>(data));
    GError* error = nullptr;
    auto value = GObjectRef<JSCValue>::adopt(webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error));
    std::optional<std::string> text;
    // A failed script gives a null value, and a page may answer with something other than a
    // string; both leave `text` empty. The finish is reported even so, only without a declared
    // icon.
    if (value && jsc_value_is_string(value.get())) {
        char* string = jsc_value_to_string(value.get());
        text = string;
        g_free(string);
    }
    g_clear_error(&error);
    if (query->cache.expired()) return;
    query->browser->tabDidFinishLoading(query->tabID, declaredFaviconURL(text));
}

}  // namespace

// The browser hears of the finish only when the script has answered, in `faviconQueryDone`. The
// tab's id is taken now, so the answer goes to the tab that finished even if the view has since
// been let go of.
void WebViewCache::didFinish(WebKitWebView* view) {
    std::optional<UUID> tab = tabID(view);
    if (!tab) return;
    reportMedia(view);
    std::string script = faviconQuery();
    webkit_web_view_evaluate_javascript(view, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, faviconQueryDone, new FaviconQuery{self_, *tab, &browser_});
}

// Returning true means the decision was made here; false leaves it to the engine. Responses are
// always decided here, as a download or as a page to show.
bool WebViewCache::decidePolicy(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return decideNavigationAction(view, decision);
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) return decideNewWindowAction(view, decision);
    if (type != WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return false;
    auto* responseDecision = WEBKIT_RESPONSE_POLICY_DECISION(decision);
    WebKitURIResponse* response = webkit_response_policy_decision_get_response(responseDecision);
    std::optional<std::string> disposition;
    // A response that didn't come over HTTP may have no headers, and then counts as having no
    // disposition.
    if (SoupMessageHeaders* headers = webkit_uri_response_get_http_headers(response))
        if (const char* value = soup_message_headers_get_one(headers, "Content-Disposition")) disposition = value;
    if (shouldDownload(webkit_response_policy_decision_is_mime_type_supported(responseDecision), disposition)) {
        webkit_policy_decision_download(decision);
        // A popup that only brought a download has nothing to show.
        if (auto popup = popups_.find(view); popup != popups_.end()) popup->second.window->close();
    } else {
        webkit_policy_decision_use(decision);
    }
    return true;
}

// Takes over only link clicks that ask for a background tab. Plain clicks, typed addresses, form
// posts and other link targets return false and go on in the engine.
bool WebViewCache::decideNavigationAction(WebKitWebView* view, WebKitPolicyDecision* decision) {
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    if (webkit_navigation_action_get_navigation_type(action) != WEBKIT_NAVIGATION_TYPE_LINK_CLICKED) return false;
    LinkTarget target = linkTarget(
        Click{webkit_navigation_action_get_modifiers(action), webkit_navigation_action_get_mouse_button(action)});
    if (target != LinkTarget::backgroundTab && target != LinkTarget::backgroundTabWithReminder) return false;
    std::optional<URL> url = URL::parse(webkit_uri_request_get_uri(webkit_navigation_action_get_request(action)));
    std::optional<UUID> opener = openerID(view);
    // Checked before the decision is ignored: without an address or an opener the click is left to
    // the engine and not lost.
    if (!url || !opener) return false;
    // Ignored whether or not a user gesture is found, so a scripted click of this kind doesn't
    // load in the current view either.
    webkit_policy_decision_ignore(decision);
    // A page's own clicks with modifiers open nothing beyond the user's one tab.
    if (UserGestureGate::take(view)) openLinkInTab(*url, *opener, target);
    return true;
}

bool WebViewCache::requestPermission(WebKitWebView* view, WebKitPermissionRequest* request) {
    if (WEBKIT_IS_GEOLOCATION_PERMISSION_REQUEST(request) || WEBKIT_IS_NOTIFICATION_PERMISSION_REQUEST(request)) {
        // Pages reach the location and notifications through the browser's own bridges only.
        webkit_permission_request_deny(request);
        return true;
    }
    // Other kinds of request are left to the engine's default handling.
    if (!WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) return false;
    auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
    std::set<SitePermission> permissions;
    if (webkit_user_media_permission_is_for_video_device(media)) permissions.insert(SitePermission::camera);
    if (webkit_user_media_permission_is_for_audio_device(media)) permissions.insert(SitePermission::microphone);
    // Screen capture is refused without asking, as is a request that names neither camera nor
    // microphone.
    if (permissions.empty() || webkit_user_media_permission_is_for_display_device(media)) {
        webkit_permission_request_deny(request);
        return true;
    }
    // The answer may come long after this signal has returned, so the request is kept alive until
    // then. Returning true before that tells the engine that an answer will follow.
    auto held = GObjectRef<WebKitPermissionRequest>::retain(request);
    // A request for both camera and microphone is decided as one set and gets a single answer.
    decide(permissions, view, [held](bool grant) {
        if (grant)
            webkit_permission_request_allow(held.get());
        else
            webkit_permission_request_deny(held.get());
    });
    return true;
}

// Turns a stored or asked decision into a plain yes or no for `grant`.
void WebViewCache::decide(const std::set<SitePermission>& permissions, WebKitWebView* view,
                          std::function<void(bool)> grant) {
    Entry* found = entry(view);
    std::optional<UUID> tab = tabID(view);
    // Decided for the page that asked: the last address the view committed,
    // not the tab's address, which already names a pending navigation.
    std::optional<std::string_view> host = found && found->committedURL ? found->committedURL->host() : std::nullopt;
    // Without a tab or a host there is no site to ask about or to remember a decision for, so the
    // answer is no.
    if (!tab || !host || host->empty()) {
        grant(false);
        return;
    }
    // The host is copied because the view into `committedURL` would dangle once the next page
    // commits.
    permissionRequests_.decide(permissions, *tab, std::string(*host),
                               [grant = std::move(grant)](std::optional<PermissionDecision> decision) {
                                   // An empty decision compares unequal to `allow`, so a request
                                   // that ends without an answer is refused.
                                   grant(decision == PermissionDecision::allow);
                               });
}

}  // namespace korvalin
