/*
 * Keeps one web view for each loaded tab in `entries_` and passes the work around the views to
 * helpers. A request for a tab's view goes through `webView`, which answers from the map or runs
 * `configuration`, `makeWebView`, `adopt` and `observe` before the first load. The way out is
 * `discard`, by way of `release` and `forget`, which unhook the helpers before the view is let go.
 * Work that may run late holds an observer or guard of `lifetime_` and does nothing once the cache
 * is gone. The extension manager is made on first use, so code here reaches it through
 * `extensions()`.
 */
#include "web/WebViewCache.h"

#include "common/TopDocumentLoad.h"
#include "common/UserGestureGate.h"
#include "extensions/WebExtensions.h"
#include "extensions/engine/WebKitEngine.h"
#include "store/Browser.h"
#include "web/ExtensionPageSwitch.h"
#include "web/PageBridges.h"
#include "web/PageEvents.h"
#include "web/ProfileDataStores.h"
#include "web/SitePermissionRequests.h"
#include "web/SwipeGestures.h"
#include "web/UserAgent.h"
#include "web/WebNotifications.h"
#include "web/WindowRequests.h"

namespace korvalin {

// The members are built in the order the header declares them. `events_` must exist before
// `windowRequests_`, which is given a reference to it, while `entries_` and `lifetime_` come after
// all the helpers. The callbacks handed over here capture `this`, so no helper may call them from
// its own constructor.
WebViewCache::WebViewCache(Browser& browser, DownloadHandler downloadManager,
                           SitePermissionRequests& permissionRequests, AppPaths paths, Logger logger,
                           std::unique_ptr<LocationProvider> location, std::chrono::milliseconds loadTimeout)
    : browser_(browser),
      downloadManager_(std::move(downloadManager)),
      permissionRequests_(permissionRequests),
      paths_(std::move(paths)),
      logger_(std::move(logger)),
      dataStores_(std::make_unique<ProfileDataStores>(browser, paths_, logger_,
                                                      [this](WebKitDownload* download) { downloadStarted(download); })),
      events_(std::make_unique<PageEvents>(browser, permissionRequests, logger_, loadTimeout,
                                           [this](WebKitWebView* view) { return tabID(view); })),
      bridges_(std::make_unique<PageBridges>(
          browser, permissionRequests, logger_, std::move(location),
          [this](WebKitWebView* view) { events_->reportMedia(view); },
          [this](WebKitWebView* view) { return events_->committedURL(view); })),
      windowRequests_(std::make_unique<WindowRequests>(browser, *this, *events_)),
      swipes_(std::make_unique<SwipeGestures>([this] {
          for (auto& [id, entry] : entries_) swipes_->apply(entry.webView.get());
      })),
      pageSwitch_(std::make_unique<ExtensionPageSwitch>(
          [this](const std::string& address) { return extensions().extensionPagesOf(address); },
          [this](WebKitWebView* view, const URL& url) { replaceView(view, url); })) {}

WebViewCache::~WebViewCache() {
    // What it tears down may call back: that must find the cache gone.
    lifetime_.end();
    // `forget` leaves the entries in the map; they go with the members, after their handlers. The
    // extensions get no `didClose` on this path.
    for (auto& [id, entry] : entries_) forget(entry);
    // Before the page events, which the popups' views still call.
    windowRequests_.reset();
}

// Gives one of three results: a cached view of the right Profile, a newly made one, or an uncached
// blank one for a tab without a Profile. The caller gets a reference of its own, so the view
// outlives a discard while the caller holds it.
GObjectRef<WebKitWebView> WebViewCache::webView(const Tab& tab) {
    std::optional<Profile> profile = browser_.profileOfTab(tab.id);
    if (!profile) {
        // A new widget starts with a floating reference. Sinking it turns that into a real one,
        // which `adopt` takes over without adding another.
        return GObjectRef<WebKitWebView>::adopt(WEBKIT_WEB_VIEW(g_object_ref_sink(webkit_web_view_new())));
    }
    if (auto found = entries_.find(tab.id); found != entries_.end()) {
        // A view's network session is fixed when it is made, so a view of another Profile can't be
        // reused.
        if (found->second.profileID == profile->id) return found->second.webView;
        discard(tab.id);  // the tab now belongs to another Profile
    }
    std::optional<WebViewConfiguration> configuration = extensions().configuration(tab.url);
    // An address for which the extensions have a configuration of their own gets that one; other
    // addresses get the Profile's.
    WebKitWebView* view =
        makeWebView(tab.id, profile->id, configuration ? *configuration : this->configuration(*profile));
    // Private views have no extension controller attached, so there are no rules to wait for.
    if (browser_.isPrivate()) {
        load(view, tab.url);
    } else {
        // At start the extensions' network rules come back from the engine's store: the first
        // page waits for them so that its requests are filtered too. An address asked for
        // meanwhile (typed, or a tab's home) is the one that loads then.
        heldLoads_.insert_or_assign(view, tab.url);
        // The hold is recorded before this call, so it is found even if the callback runs at once.
        // The callback keeps the view alive but not the cache, hence the separate `alive` check.
        extensions().whenRulesRestored(
            *profile, [this, alive = lifetime_.observer(), waiting = GObjectRef<WebKitWebView>::retain(view)] {
                if (!alive.isAlive()) return;
                // Taken out before loading: `load` would otherwise still find the hold, store the
                // address again and start nothing.
                auto held = heldLoads_.extract(waiting.get());
                // Not where the view was let go of or loaded a page another way meanwhile.
                if (!held.empty() && !webkit_web_view_get_uri(waiting.get())) load(waiting.get(), held.mapped());
            });
    }
    return GObjectRef<WebKitWebView>::retain(view);
}

// The session is shared by the views of a Profile, but settings and content manager are new on
// each call. That lets the scheduling policy, which is written into the settings, differ from view
// to view.
WebViewConfiguration WebViewCache::configuration(const Profile& profile) {
    WebViewConfiguration result;
    result.session = GObjectRef<WebKitNetworkSession>::retain(dataStore(profile));
    result.settings = GObjectRef<WebKitSettings>::adopt(webkit_settings_new());
    WebKitSettings* settings = result.settings.get();
    webkit_settings_set_enable_fullscreen(settings, TRUE);
    webkit_settings_set_enable_developer_extras(settings, TRUE);
    // Built from the engine's own default user agent, read from the fresh settings before it is
    // overwritten.
    webkit_settings_set_user_agent(
        settings, userAgent(webkit_settings_get_user_agent(settings), userAgentApplicationName()).c_str());
    result.userContent = GObjectRef<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
    bridges_->install(result.userContent.get(), profile.id);
    // Pages of a Private Window get no extensions.
    if (!browser_.isPrivate()) extensions().controller(profile).attach(result.userContent.get());
    return result;
}

WebKitWebView* WebViewCache::makeWebView(const UUID& tabID, const UUID& profileID,
                                         const WebViewConfiguration& configuration) {
    // The session and the content manager can be given only at construction, so a view can't be
    // switched to another configuration later; `replaceView` makes a new view instead.
    auto view = GObjectRef<WebKitWebView>::adopt(WEBKIT_WEB_VIEW(g_object_ref_sink(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "network-session", configuration.session.get(), "settings",
                     configuration.settings.get(), "user-content-manager", configuration.userContent.get(), nullptr))));
    adopt(view.get(), tabID, profileID, configuration.extensionPages);
    return view.get();  // the entry holds it
}

// Shared end of both ways to get a view: made by `makeWebView` or made by the engine. The entry
// must be in the map before `observe`, because helpers find the tab by looking the view up there.
void WebViewCache::adopt(WebKitWebView* view, const UUID& tabID, const UUID& profileID,
                         const std::optional<std::string>& extensionPages) {
    Entry entry;
    entry.webView = GObjectRef<WebKitWebView>::retain(view);
    entry.profileID = profileID;
    // Favorites that stay loaded start without suspension, before any `keepRunning` call names
    // them.
    for (const Tab& favorite : browser_.state().favoritesStayingLoaded())
        if (favorite.id == tabID) entry.policy = InactiveSchedulingPolicy::none;
    WebKitSettings* settings = webkit_web_view_get_settings(view);
    applyInactiveSchedulingPolicy(settings, entry.policy);
    // A view the tab still has is closed properly first, which also cancels its permission
    // requests and closes its popups.
    if (auto old = entries_.find(tabID); old != entries_.end()) discard(tabID);
    Entry& stored = entries_[tabID] = std::move(entry);
    observe(tabID, stored, extensionPages);
    extensions().didOpen(view, tabID, profileID);
}

// Connections that the helpers return are stored in the entry, so that `forget` can drop them
// together. The bridges keep their own record of the view and are told separately there.
void WebViewCache::observe(const UUID& tabID, Entry& entry, const std::optional<std::string>& extensionPages) {
    WebKitWebView* view = entry.webView.get();
    // First: it decides before the others whether the view goes on at all.
    entry.handlers.push_back(pageSwitch_->observe(view, extensionPages));
    for (SignalConnection& handler : events_->observe(view)) entry.handlers.push_back(std::move(handler));
    for (SignalConnection& handler : windowRequests_->observe(view)) entry.handlers.push_back(std::move(handler));
    for (SignalConnection& handler : swipes_->follow(view)) entry.handlers.push_back(std::move(handler));
    UserGestureGate::watch(view);
    bridges_->observe(view, tabID, entry.profileID);
}

// Undoes `observe` and takes the view off the screen, but leaves the map to the caller. The
// handlers go first, so that the steps after it no longer reach the helpers through the view's
// signals.
void WebViewCache::forget(Entry& entry) {
    WebKitWebView* view = entry.webView.get();
    entry.handlers.clear();
    events_->forget(view);
    bridges_->forget(view);
    // A callback still waiting for the rules then finds no hold and loads nothing.
    heldLoads_.erase(view);
    SwipeGestures::stop(view);
    // A view that a pane still shows leaves it.
    if (GtkWidget* parent = gtk_widget_get_parent(GTK_WIDGET(view))) {
        // A window keeps its own pointer to its child, so it has to be cleared through the window
        // and not by unparenting the widget.
        if (GTK_IS_WINDOW(parent))
            gtk_window_set_child(GTK_WINDOW(parent), nullptr);
        else
            gtk_widget_unparent(GTK_WIDGET(view));
    }
}

// While a first load is held, only its address changes. A tab opened at A and sent to B before the
// rules are back loads B alone.
void WebViewCache::load(WebKitWebView* view, const URL& url) {
    if (auto held = heldLoads_.find(view); held != heldLoads_.end()) {
        held->second = url;
        return;
    }
    events_->willLoad(view, url);
    TopDocumentLoad::start(view, url.absoluteString());
}

void WebViewCache::replaceView(WebKitWebView* view, const URL& url) {
    // Not from inside the old view's own decision, which the engine still holds.
    using Held = Lifetime::Guarded<WebViewCache, std::pair<GObjectRef<WebKitWebView>, URL>>;
    // The old view is kept alive by the held data until the callback has run. High priority puts
    // the swap ahead of ordinary main loop work.
    g_idle_add_full(
        G_PRIORITY_HIGH,
        [](gpointer data) -> gboolean {
            auto* held = static_cast<Held*>(data);
            WebViewCache* cache = held->get();
            const auto& [old, url] = held->data;
            // Looked up when the callback runs, not when it was queued: if the tab was closed or
            // got another view meanwhile, there is no match and nothing is replaced.
            std::optional<UUID> tabID = cache ? cache->tabID(old.get()) : std::nullopt;
            std::optional<Profile> profile = tabID ? cache->browser_.profileOfTab(*tabID) : std::nullopt;
            if (!profile) return G_SOURCE_REMOVE;
            // The tab stays loaded to the extensions: its new view is told before the old one goes.
            cache->release(*tabID);
            // `release` has already emptied the tab's entry, so `adopt` finds no old view to
            // discard. The extensions thus hear `didOpen` for the new view before `didClose` for
            // the old one.
            std::optional<WebViewConfiguration> own = cache->extensions().configuration(url);
            WebKitWebView* made = cache->makeWebView(*tabID, profile->id, own ? *own : cache->configuration(*profile));
            cache->extensions().didClose(old.get());
            // Zoom and mute belong to the view, so a new one would lose them without this.
            webkit_web_view_set_zoom_level(made, webkit_web_view_get_zoom_level(old.get()));
            webkit_web_view_set_is_muted(made, webkit_web_view_get_is_muted(old.get()));
            // Loads at once, since `makeWebView` places no hold on the new view.
            cache->load(made, url);
            cache->viewReplaced.emit(*tabID);
            return G_SOURCE_REMOVE;
        },
        new Held(lifetime_.guard(this, std::pair(GObjectRef<WebKitWebView>::retain(view), url))),
        [](gpointer data) { delete static_cast<Held*>(data); });
}

// The pointer is borrowed from the entry and is good only until the tab's view is discarded or
// replaced.
WebKitWebView* WebViewCache::cachedView(const UUID& tabID) const {
    auto found = entries_.find(tabID);
    return found != entries_.end() ? found->second.webView.get() : nullptr;
}

// Compares addresses only and never touches the view, so a view already let go of simply gives no
// tab.
std::optional<UUID> WebViewCache::tabID(WebKitWebView* view) const {
    for (const auto& [id, each] : entries_)
        if (each.webView.get() == view) return id;
    return std::nullopt;
}

std::size_t WebViewCache::popupCount() const {
    return windowRequests_->popupCount();
}

// The returned reference keeps the view alive while the extensions are told. A tab without a view
// gives null and no `didClose`.
void WebViewCache::discard(const UUID& tabID) {
    if (GObjectRef<WebKitWebView> view = release(tabID)) extensions().didClose(view.get());
}

GObjectRef<WebKitWebView> WebViewCache::release(const UUID& tabID) {
    GObjectRef<WebKitWebView> view;
    if (auto found = entries_.find(tabID); found != entries_.end()) {
        // Moved out of the map before the teardown, so that anything called back during `forget`
        // no longer finds the tab's view.
        Entry entry = std::move(found->second);
        entries_.erase(found);
        forget(entry);
        view = std::move(entry.webView);
    }
    // Done for a tab without a view too.
    permissionRequests_.cancelRequests(tabID);
    windowRequests_->closePopups(tabID);
    return view;
}

void WebViewCache::discardAll(const std::set<UUID>& except) {
    // The ids are collected first because `discard` erases from the map that this loop walks.
    std::vector<UUID> discarded;
    for (const auto& [id, entry] : entries_)
        if (!except.count(id)) discarded.push_back(id);
    for (const UUID& id : discarded) discard(id);
}

// With {A, B} kept before and {B, C} given now, C gets a view if it had none, B and C run without
// suspension, and A is set to suspend.
void WebViewCache::keepRunning(const std::vector<Tab>& tabs) {
    std::set<UUID> ids;
    for (const Tab& tab : tabs) {
        webView(tab);
        // Looked up again because `webView` caches nothing for a tab without a Profile.
        if (auto found = entries_.find(tab.id); found != entries_.end())
            setPolicy(found->second, InactiveSchedulingPolicy::none);
        ids.insert(tab.id);
    }
    // A tab dropped from the list gets `suspend`, not the `standard` policy its entry began with.
    // One whose view is gone is skipped.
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

void WebViewCache::applyPageZoom() {
    for (auto& [id, entry] : entries_) webkit_web_view_set_zoom_level(entry.webView.get(), browser_.pageZoom(id));
}

// A tab without a view is left alone; `webView` loads the tab's own address when it makes one.
void WebViewCache::navigateLoadedPage(const UUID& tabID, const URL& url) {
    if (auto found = entries_.find(tabID); found != entries_.end()) load(found->second.webView.get(), url);
}

WebExtensions& WebViewCache::extensions() {
    if (!extensions_) {
        auto engine = std::make_unique<WebKitEngine>(
            paths_.dataFolder, paths_.cacheFolder / "Extensions",
            [this](const std::string& address) { openLinkOfExtension(address); }, logger_);
        // Set before the engine is handed over. It is a lookup, not the center itself, because the
        // center may be set later.
        engine->setNotificationCenter([this] { return notifications().center(); });
        extensions_ = std::make_unique<WebExtensions>(
            browser_, [this](const Profile& profile) { return dataStore(profile); }, paths_, std::move(engine),
            logger_);
    }
    return *extensions_;
}

// An address that doesn't parse opens nothing.
void WebViewCache::openLinkOfExtension(const std::string& address) {
    std::optional<URL> url = URL::parse(address);
    if (!url) return;
    // Not from inside the signal of the view that asked: the tab takes the
    // focus, which closes the popup that holds that view.
    using Held = Lifetime::Guarded<WebViewCache, URL>;
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            auto* held = static_cast<Held*>(data);
            if (WebViewCache* cache = held->get()) cache->browser_.openTab(held->data);
            return G_SOURCE_REMOVE;
        },
        new Held(lifetime_.guard(this, *url)), [](gpointer data) { delete static_cast<Held*>(data); });
}

WebKitNetworkSession* WebViewCache::dataStore(const Profile& profile) {
    return dataStores_->dataStore(profile);
}

// The handler gets the download before the tab may be discarded. Downloads without a view, or from
// a view that is no tab's, end here.
void WebViewCache::downloadStarted(WebKitDownload* download) {
    if (downloadManager_) downloadManager_(download);
    WebKitWebView* view = webkit_download_get_web_view(download);
    if (!view) return;
    // A tab opened for a link whose first response became this download never
    // showed a page: it goes again.
    if (webkit_back_forward_list_get_current_item(webkit_web_view_get_back_forward_list(view))) return;
    if (std::optional<UUID> tab = tabID(view)) browser_.discardTab(*tab);
}

// A private window calls `done` at once and touches no data. Otherwise uninstalled extensions are
// removed first and website data after. If the cache goes in between, `done` is never called.
void WebViewCache::deleteDataOfDeletedProfiles(std::function<void()> done) {
    if (browser_.isPrivate()) {
        if (done) done();
        return;
    }
    extensions().removeUninstalledExtensions([alive = lifetime_.observer(), this, done = std::move(done)]() mutable {
        if (!alive.isAlive()) return;
        // Its folders stay until no view uses the session.
        auto inUse = [this](const UUID& profileID) {
            // Walks the entries each time it is asked, so a view made while the deletion runs
            // counts as well.
            for (const auto& [tab, entry] : entries_)
                if (entry.profileID == profileID) return true;
            return false;
        };
        dataStores_->deleteDataOfDeletedProfiles(inUse, std::move(done));
    });
}

WebGeolocation& WebViewCache::geolocation() {
    return bridges_->geolocation();
}

WebNotifications& WebViewCache::notifications() {
    return bridges_->notifications();
}

void WebViewCache::setNotificationCenter(NotificationCenter* center) {
    notifications().setCenter(center);
}

// The view passed on is null when the tab has none loaded.
bool WebViewCache::didClickNotification(const std::optional<std::string>& notificationID, const UUID& tabID) {
    return bridges_->didClickNotification(notificationID, tabID, cachedView(tabID));
}

void WebViewCache::reinstallUserScripts() {
    bridges_->reinstallUserScripts();
}

}  // namespace korvalin
