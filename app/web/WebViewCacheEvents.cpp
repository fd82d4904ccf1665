// The engine's reports about a cached view's page and the decisions asked of
// the cache: page events, navigation policy and capture permissions.
#include <libsoup/soup.h>

#include "store/Browser.h"
#include "web/NavigationPolicy.h"
#include "web/PopupWindow.h"
#include "web/SitePermissionRequests.h"
#include "web/WebViewCache.h"

namespace korvalin {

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
    auto* cache = static_cast<WebViewCache*>(self);
    Entry* entry = cache->entry(view);
    if (!entry) return;
    if (event == WEBKIT_LOAD_STARTED) entry->loadFailed = entry->showsSubstitute = false;
    if (event == WEBKIT_LOAD_COMMITTED) cache->didCommit(view);
    // The engine reports a finish after a failure too; a failed load is not
    // reported, and neither is the blank page shown for a refused one.
    if (event == WEBKIT_LOAD_FINISHED && !entry->loadFailed && !entry->showsSubstitute) cache->didFinish(view);
}

bool WebViewCache::isSubstitute(const Entry& entry, const char* uri) {
    return uri && std::string_view(uri) == "about:blank" && entry.requestedURL &&
           entry.requestedURL->absoluteString() != "about:blank";
}

gboolean WebViewCache::onLoadFailed(WebKitWebView* view, WebKitLoadEvent, char*, GError*, gpointer self) {
    if (Entry* entry = static_cast<WebViewCache*>(self)->entry(view)) entry->loadFailed = true;
    // No error page of the engine's own: its load would commit the failed
    // address as a visit. The view keeps the page it showed.
    return TRUE;
}

gboolean WebViewCache::onDecidePolicy(WebKitWebView* view, WebKitPolicyDecision* decision,
                                      WebKitPolicyDecisionType type, gpointer self) {
    return static_cast<WebViewCache*>(self)->decidePolicy(view, decision, type);
}

gboolean WebViewCache::onPermissionRequest(WebKitWebView* view, WebKitPermissionRequest* request, gpointer self) {
    return static_cast<WebViewCache*>(self)->requestPermission(view, request);
}

void WebViewCache::didNavigate(WebKitWebView* view) {
    std::optional<UUID> tab = tabID(view);
    const char* uri = webkit_web_view_get_uri(view);
    if (!tab || !uri || isSubstitute(entries_.at(*tab), uri)) return;
    if (std::optional<URL> url = URL::parse(uri)) browser_.tabDidNavigate(*tab, *url);
}

void WebViewCache::didChangeTitle(WebKitWebView* view) {
    std::optional<UUID> tab = tabID(view);
    if (!tab) return;
    const char* title = webkit_web_view_get_title(view);
    browser_.tabTitleDidChange(*tab, title ? title : "");
}

void WebViewCache::didChangeLoading(WebKitWebView* view) {
    std::optional<UUID> tab = tabID(view);
    if (!tab) return;
    std::optional<double> progress;
    if (webkit_web_view_is_loading(view)) progress = webkit_web_view_get_estimated_load_progress(view);
    browser_.tabLoadingDidChange(*tab, progress);
}

void WebViewCache::didCommit(WebKitWebView* view) {
    std::optional<UUID> tab = tabID(view);
    const char* uri = webkit_web_view_get_uri(view);
    if (!tab || !uri) return;
    std::optional<URL> url = URL::parse(uri);
    if (!url) return;
    Entry& committed = entries_.at(*tab);
    committed.committedURL = url;
    permissionRequests_.cancelRequests(*tab);
    // The tab keeps the address it was asked to load, and no visit is recorded.
    committed.showsSubstitute = isSubstitute(committed, uri);
    if (committed.showsSubstitute) return;
    committed.requestedURL.reset();
    browser_.tabDidCommitNavigation(*tab, *url);
    webkit_web_view_set_zoom_level(view, browser_.pageZoom(*tab));
}

namespace {

struct FaviconQuery {
    std::weak_ptr<WebViewCache*> cache;
    UUID tabID;
    Browser* browser;
};

void faviconQueryDone(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<FaviconQuery> query(static_cast<FaviconQuery*>(data));
    GError* error = nullptr;
    JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
    std::optional<std::string> text;
    if (value && jsc_value_is_string(value)) {
        char* string = jsc_value_to_string(value);
        text = string;
        g_free(string);
    }
    if (value) g_object_unref(value);
    g_clear_error(&error);
    if (query->cache.expired()) return;
    query->browser->tabDidFinishLoading(query->tabID, declaredFaviconURL(text));
}

}  // namespace

void WebViewCache::didFinish(WebKitWebView* view) {
    std::optional<UUID> tab = tabID(view);
    if (!tab) return;
    reportMedia(view);
    std::string script = faviconQuery();
    webkit_web_view_evaluate_javascript(view, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, faviconQueryDone, new FaviconQuery{self_, *tab, &browser_});
}

bool WebViewCache::decidePolicy(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return decideNavigationAction(view, decision);
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) return decideNewWindowAction(view, decision);
    if (type != WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return false;
    auto* responseDecision = WEBKIT_RESPONSE_POLICY_DECISION(decision);
    WebKitURIResponse* response = webkit_response_policy_decision_get_response(responseDecision);
    std::optional<std::string> disposition;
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

bool WebViewCache::decideNavigationAction(WebKitWebView* view, WebKitPolicyDecision* decision) {
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    if (webkit_navigation_action_get_navigation_type(action) != WEBKIT_NAVIGATION_TYPE_LINK_CLICKED) return false;
    LinkTarget target = linkTarget(
        Click{webkit_navigation_action_get_modifiers(action), webkit_navigation_action_get_mouse_button(action)});
    if (target != LinkTarget::backgroundTab && target != LinkTarget::backgroundTabWithReminder) return false;
    std::optional<URL> url = URL::parse(webkit_uri_request_get_uri(webkit_navigation_action_get_request(action)));
    std::optional<UUID> opener = openerID(view);
    if (!url || !opener) return false;
    webkit_policy_decision_ignore(decision);
    openLinkInTab(*url, *opener, target);
    return true;
}

bool WebViewCache::requestPermission(WebKitWebView* view, WebKitPermissionRequest* request) {
    if (WEBKIT_IS_GEOLOCATION_PERMISSION_REQUEST(request) || WEBKIT_IS_NOTIFICATION_PERMISSION_REQUEST(request)) {
        // Pages reach the location and notifications through the browser's own bridges only.
        webkit_permission_request_deny(request);
        return true;
    }
    if (!WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) return false;
    auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
    std::set<SitePermission> permissions;
    if (webkit_user_media_permission_is_for_video_device(media)) permissions.insert(SitePermission::camera);
    if (webkit_user_media_permission_is_for_audio_device(media)) permissions.insert(SitePermission::microphone);
    if (permissions.empty() || webkit_user_media_permission_is_for_display_device(media)) {
        webkit_permission_request_deny(request);
        return true;
    }
    auto held = GObjectRef<WebKitPermissionRequest>::retain(request);
    decide(permissions, view, [held](bool grant) {
        if (grant)
            webkit_permission_request_allow(held.get());
        else
            webkit_permission_request_deny(held.get());
    });
    return true;
}

void WebViewCache::decide(const std::set<SitePermission>& permissions, WebKitWebView* view,
                          std::function<void(bool)> grant) {
    Entry* found = entry(view);
    std::optional<UUID> tab = tabID(view);
    // Decided for the page that asked: the last address the view committed,
    // not the tab's address, which already names a pending navigation.
    std::optional<std::string_view> host = found && found->committedURL ? found->committedURL->host() : std::nullopt;
    if (!tab || !host || host->empty()) {
        grant(false);
        return;
    }
    permissionRequests_.decide(permissions, *tab, std::string(*host),
                               [grant = std::move(grant)](std::optional<PermissionDecision> decision) {
                                   grant(decision == PermissionDecision::allow);
                               });
}

}  // namespace korvalin
