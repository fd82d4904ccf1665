#include "web/WebViewCache.h"

#include "extensions/WebExtensions.h"
#include "extensions/engine/WebKitExtensionEngine.h"
#include "store/Browser.h"
#include "web/PopupWindow.h"
#include "web/SitePermissionRequests.h"
#include "web/UserAgent.h"
#include "web/UserGestureGate.h"
#include "web/WebGeolocation.h"
#include "web/WebNotifications.h"

namespace korvalin {

WebViewCache::WebViewCache(Browser& browser, DownloadHandler downloadManager,
                           SitePermissionRequests& permissionRequests, AppPaths paths, Logger logger,
                           std::unique_ptr<LocationProvider> location, std::chrono::milliseconds loadTimeout)
    : browser_(browser),
      downloadManager_(std::move(downloadManager)),
      loadTimeout_(loadTimeout),
      permissionRequests_(permissionRequests),
      paths_(std::move(paths)),
      logger_(std::move(logger)),
      locationProvider_(std::move(location)),
      notifications_(std::make_unique<WebNotifications>(browser, permissionRequests, nullptr, logger_)),
      self_(std::make_shared<WebViewCache*>(this)) {
    observeScriptDecisions();
}

WebViewCache::~WebViewCache() {
    self_.reset();
    scriptDecisionsObservation_.disconnect();
    for (auto& [view, pending] : pendingWindows_) {
        g_signal_handler_disconnect(view, pending.readyHandler);
        if (pending.featuresRead) g_source_remove(pending.featuresRead);
    }
    for (auto& [view, popup] : popups_)
        for (gulong handler : popup.handlers) g_signal_handler_disconnect(view, handler);
    if (closedPopupsRemoval_) g_source_remove(closedPopupsRemoval_);
    for (auto& [id, entry] : entries_) forget(entry);
    for (auto [session, handler] : sessionHandlers_) g_signal_handler_disconnect(session, handler);
    if (mediaEventsScript_) webkit_user_script_unref(mediaEventsScript_);
}

GObjectRef<WebKitWebView> WebViewCache::webView(const Tab& tab) {
    std::optional<Profile> profile = browser_.profileOfTab(tab.id);
    if (!profile) {
        return GObjectRef<WebKitWebView>::adopt(WEBKIT_WEB_VIEW(g_object_ref_sink(webkit_web_view_new())));
    }
    if (auto found = entries_.find(tab.id); found != entries_.end()) {
        if (found->second.profileID == profile->id) return found->second.webView;
        discard(tab.id);  // the tab now belongs to another Profile
    }
    std::optional<WebViewConfiguration> configuration = extensions().configuration(tab.url);
    WebKitWebView* view =
        makeWebView(tab.id, profile->id, configuration ? *configuration : this->configuration(*profile));
    load(view, tab.url);
    return GObjectRef<WebKitWebView>::retain(view);
}

WebViewConfiguration WebViewCache::configuration(const Profile& profile) {
    WebViewConfiguration result;
    result.session = GObjectRef<WebKitNetworkSession>::retain(dataStore(profile));
    result.settings = GObjectRef<WebKitSettings>::adopt(webkit_settings_new());
    WebKitSettings* settings = result.settings.get();
    webkit_settings_set_enable_fullscreen(settings, TRUE);
    webkit_settings_set_enable_developer_extras(settings, TRUE);
    webkit_settings_set_user_agent(
        settings, userAgent(webkit_settings_get_user_agent(settings), userAgentApplicationName()).c_str());
    result.userContent = GObjectRef<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
    installUserContent(result.userContent.get(), profile.id);
    // Pages of a Private Window get no extensions.
    if (!browser_.isPrivate()) extensions().controller(profile).attach(result.userContent.get());
    return result;
}

WebKitWebView* WebViewCache::makeWebView(const UUID& tabID, const UUID& profileID,
                                         const WebViewConfiguration& configuration) {
    auto view = GObjectRef<WebKitWebView>::adopt(WEBKIT_WEB_VIEW(g_object_ref_sink(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "network-session", configuration.session.get(), "settings",
                     configuration.settings.get(), "user-content-manager", configuration.userContent.get(), nullptr))));
    adopt(view.get(), tabID, profileID);
    return view.get();  // the entry holds it
}

void WebViewCache::adopt(WebKitWebView* view, const UUID& tabID, const UUID& profileID) {
    Entry entry;
    entry.webView = GObjectRef<WebKitWebView>::retain(view);
    entry.profileID = profileID;
    for (const Tab& favorite : browser_.state().favoritesStayingLoaded())
        if (favorite.id == tabID) entry.policy = InactiveSchedulingPolicy::none;
    WebKitSettings* settings = webkit_web_view_get_settings(view);
    applyInactiveSchedulingPolicy(settings, entry.policy);
    webkit_settings_set_enable_back_forward_navigation_gestures(settings, TRUE);
    if (auto old = entries_.find(tabID); old != entries_.end()) discard(tabID);
    Entry& stored = entries_[tabID] = std::move(entry);
    observe(stored);
    extensions().didOpen(view, tabID, profileID);
}

void WebViewCache::observe(Entry& entry) {
    WebKitWebView* view = entry.webView.get();
    for (const char* property :
         {"notify::uri", "notify::title", "notify::is-loading", "notify::estimated-load-progress",
          "notify::camera-capture-state", "notify::microphone-capture-state", "notify::is-playing-audio"})
        entry.handlers.push_back(g_signal_connect(view, property, G_CALLBACK(onNotify), this));
    entry.handlers.push_back(g_signal_connect(view, "load-changed", G_CALLBACK(onLoadChanged), this));
    entry.handlers.push_back(g_signal_connect(view, "load-failed", G_CALLBACK(onLoadFailed), this));
    entry.handlers.push_back(g_signal_connect(view, "decide-policy", G_CALLBACK(onDecidePolicy), this));
    entry.handlers.push_back(g_signal_connect(view, "permission-request", G_CALLBACK(onPermissionRequest), this));
    observeWindowRequests(view, entry.handlers);
    UserGestureGate::watch(view);
    observeScriptMessages(entry);
}

void WebViewCache::forget(Entry& entry) {
    stopCommitTimeout(entry);
    WebKitWebView* view = entry.webView.get();
    for (gulong handler : entry.handlers) g_signal_handler_disconnect(view, handler);
    entry.handlers.clear();
    for (gulong handler : entry.messageHandlers) g_signal_handler_disconnect(entry.userContent.get(), handler);
    entry.messageHandlers.clear();
    // A view that a pane still shows leaves it.
    if (GtkWidget* parent = gtk_widget_get_parent(GTK_WIDGET(view))) {
        if (GTK_IS_WINDOW(parent))
            gtk_window_set_child(GTK_WINDOW(parent), nullptr);
        else
            gtk_widget_unparent(GTK_WIDGET(view));
    }
}

void WebViewCache::load(WebKitWebView* view, const URL& url) {
    if (Entry* loading = entry(view)) loading->requestedURL = url;
    webkit_web_view_load_uri(view, url.absoluteString().c_str());
}

WebViewCache::Entry* WebViewCache::entry(WebKitWebView* view) {
    for (auto& [id, each] : entries_)
        if (each.webView.get() == view) return &each;
    return nullptr;
}

std::optional<UUID> WebViewCache::tabID(WebKitWebView* view) const {
    for (const auto& [id, each] : entries_)
        if (each.webView.get() == view) return id;
    return std::nullopt;
}

std::optional<UUID> WebViewCache::openerID(WebKitWebView* view) const {
    // A popup's own windows open from its opener tab.
    if (auto popup = popups_.find(view); popup != popups_.end()) return popup->second.openerID;
    if (auto pending = pendingWindows_.find(view); pending != pendingWindows_.end()) return pending->second.openerID;
    return tabID(view);
}

void WebViewCache::discard(const UUID& tabID) {
    if (auto found = entries_.find(tabID); found != entries_.end()) {
        Entry entry = std::move(found->second);
        entries_.erase(found);
        forget(entry);
        extensions().didClose(entry.webView.get());
    }
    permissionRequests_.cancelRequests(tabID);
    closePopups(tabID);
}

void WebViewCache::discardAll(const std::set<UUID>& except) {
    std::vector<UUID> discarded;
    for (const auto& [id, entry] : entries_)
        if (!except.count(id)) discarded.push_back(id);
    for (const UUID& id : discarded) discard(id);
}

void WebViewCache::keepRunning(const std::vector<Tab>& tabs) {
    std::set<UUID> ids;
    for (const Tab& tab : tabs) {
        webView(tab);
        if (auto found = entries_.find(tab.id); found != entries_.end()) setPolicy(found->second, InactiveSchedulingPolicy::none);
        ids.insert(tab.id);
    }
    for (const UUID& id : keptRunning_) {
        if (ids.count(id)) continue;
        if (auto found = entries_.find(id); found != entries_.end())
            setPolicy(found->second, InactiveSchedulingPolicy::suspend);
    }
    keptRunning_ = std::move(ids);
}

void WebViewCache::setPolicy(Entry& entry, InactiveSchedulingPolicy policy) {
    entry.policy = policy;
    applyInactiveSchedulingPolicy(webkit_web_view_get_settings(entry.webView.get()), policy);
}

std::optional<InactiveSchedulingPolicy> WebViewCache::schedulingPolicy(const UUID& tabID) const {
    auto found = entries_.find(tabID);
    if (found == entries_.end()) return std::nullopt;
    return found->second.policy;
}

void WebViewCache::applyPageZoom() {
    for (auto& [id, entry] : entries_) webkit_web_view_set_zoom_level(entry.webView.get(), browser_.pageZoom(id));
}

void WebViewCache::navigateLoadedPage(const UUID& tabID, const URL& url) {
    if (auto found = entries_.find(tabID); found != entries_.end()) load(found->second.webView.get(), url);
}

WebExtensions& WebViewCache::extensions() {
    if (!extensions_) {
        auto engine = std::make_unique<WebKitExtensionEngine>(paths_.dataFolder, paths_.cacheFolder / "Extensions",
                                                              nullptr, logger_);
        engine->setNotificationCenter([this] { return notifications_->center(); });
        extensions_ = std::make_unique<WebExtensions>(
            browser_, [this](const Profile& profile) { return dataStore(profile); }, paths_, std::move(engine),
            logger_);
    }
    return *extensions_;
}

void WebViewCache::reportMedia(WebKitWebView* view) {
    std::optional<UUID> tab = tabID(view);
    if (!tab) return;
    // A muted capture still counts as playing.
    bool isPlaying = webkit_web_view_is_playing_audio(view) ||
                     webkit_web_view_get_camera_capture_state(view) != WEBKIT_MEDIA_CAPTURE_STATE_NONE ||
                     webkit_web_view_get_microphone_capture_state(view) != WEBKIT_MEDIA_CAPTURE_STATE_NONE;
    browser_.tabMediaDidChange(*tab, isPlaying);
}

}  // namespace korvalin
