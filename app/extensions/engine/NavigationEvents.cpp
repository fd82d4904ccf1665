/*
 * Turns WebKit's load signals into webNavigation events for the top frame of each watched tab. A
 * tab has one Watched record, handed to the signals as their data, whose flags carry state from
 * one signal to the next. A plain load runs from onBeforeNavigate through onCommitted to
 * onDOMContentLoaded and onCompleted; a failure gives onErrorOccurred, and the error page loaded
 * in its place passes silently. Address changes outside a load become fragment or history events,
 * judged against the last committed address.
 */
#include "extensions/engine/NavigationEvents.h"

#include "extensions/engine/TabRegistry.h"

namespace korvalin {

namespace {

using Json = nlohmann::json;

std::string withoutFragment(const std::string& url) { return url.substr(0, url.find('#')); }

std::string uriOf(WebKitWebView* view) {
    const char* uri = webkit_web_view_get_uri(view);
    return uri ? uri : "";
}

}  // namespace

// Each record goes through drop: a weak reference left on a living view would later call viewGone
// with freed memory.
NavigationEvents::~NavigationEvents() {
    while (!watched_.empty()) drop(watched_.begin());
}

void NavigationEvents::watch(const std::shared_ptr<engine::Tab>& tab, WebKitWebView* view) {
    if (!tab || !view) return;
    auto found = watched_.find(tab.get());
    if (found != watched_.end()) {
        // Watching the same view again keeps its state; another view for the tab starts from a
        // fresh record.
        if (found->second->view == view) return;
        drop(found);
    }
    // The address shown now counts as committed, so a later notice of the same address is no
    // navigation. The record lives on the heap, so the pointer given to the signals stays valid
    // when the map takes it over.
    auto watched = std::make_unique<Watched>(Watched{this, tabs_.idOf(tab), view, uriOf(view), false, false, false, false, {}, false, {}});
    auto data = watched.get();
    watched->handlers.emplace_back(
        view, g_signal_connect(view, "load-changed", G_CALLBACK(&NavigationEvents::loadChanged), data));
    watched->handlers.emplace_back(
        view, g_signal_connect(view, "load-failed", G_CALLBACK(&NavigationEvents::onLoadFailed), data));
    watched->handlers.emplace_back(
        view, g_signal_connect(view, "notify::uri", G_CALLBACK(&NavigationEvents::uriChanged), data));
    g_object_weak_ref(G_OBJECT(view), &NavigationEvents::viewGone, data);
    watched_[tab.get()] = std::move(watched);
}

void NavigationEvents::forget(const std::shared_ptr<engine::Tab>& tab) {
    if (auto found = watched_.find(tab.get()); found != watched_.end()) drop(found);
}

void NavigationEvents::drop(std::map<const engine::Tab*, std::unique_ptr<Watched>>::iterator it) {
    auto& watched = *it->second;
    // Must come before the erase, which frees the record. A view already gone was set to null and
    // has no reference to take back.
    if (watched.view) g_object_weak_unref(G_OBJECT(watched.view), &NavigationEvents::viewGone, &watched);
    watched_.erase(it);  // with its handlers
}

void NavigationEvents::viewGone(gpointer data, GObject*) {
    // The view went first, and its handlers with it.
    static_cast<Watched*>(data)->view = nullptr;
}

Json NavigationEvents::details(const Watched& watched, const std::string& url) const {
    // The time is in milliseconds: 1,500,000 microseconds become 1500.0.
    return {{"tabId", watched.tabID}, {"url", url}, {"frameId", 0}, {"parentFrameId", -1}, {"processId", -1},
            {"frameType", "outermost_frame"}, {"documentLifecycle", "active"},
            {"timeStamp", static_cast<double>(g_get_real_time()) / 1000.0}};
}

void NavigationEvents::loadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
    auto& watched = *static_cast<Watched*>(data);
    auto& self = *watched.owner;
    auto url = uriOf(view);
    // The page shown in place of a failed load says nothing more: its error was reported.
    if (event == WEBKIT_LOAD_STARTED) {
        // A load that ended uncommitted with no failure heard here failed too:
        // the browser's handler took the failure and loads its page in its place now.
        if (watched.failedUnheard) {
            watched.failedUnheard = false;
            // This sets errorPageFor to the very address now starting, so the comparison below
            // marks this load as the error page.
            self.loadFailed(watched, url.c_str(), nullptr);
        }
        // The next load uses errorPageFor up, whatever its address, so a later visit to the failed
        // address is reported as usual.
        watched.loadingErrorPage = watched.errorPageFor == url;
        watched.errorPageFor.reset();
    }
    // `failed` keeps its value here, so frame() still tells of the error. `loading` and the
    // committed address are kept current, or uriChanged could take the error page's address for a
    // same-document navigation.
    if (watched.loadingErrorPage) {
        if (event == WEBKIT_LOAD_COMMITTED) watched.committedURL = url;
        watched.loading = event != WEBKIT_LOAD_FINISHED;
        if (event == WEBKIT_LOAD_FINISHED) watched.loadingErrorPage = false;
        return;
    }
    switch (event) {
    case WEBKIT_LOAD_STARTED:
        watched.loading = true;
        watched.failed = false;
        watched.committed = false;
        self.emit_("webNavigation.onBeforeNavigate", self.details(watched, url));
        break;
    case WEBKIT_LOAD_REDIRECTED:
        break;
    case WEBKIT_LOAD_COMMITTED: {
        watched.committed = true;
        watched.committedURL = url;
        auto details = self.details(watched, url);
        details["transitionType"] = "link";
        details["transitionQualifiers"] = Json::array();
        self.emit_("webNavigation.onCommitted", details);
        break;
    }
    case WEBKIT_LOAD_FINISHED:
        watched.loading = false;
        // WebKit ends failed loads with this event too. When onLoadFailed heard the failure
        // `failed` is already set, so only an unexplained end is left for the next start to
        // report.
        if (!watched.committed && !watched.failed) watched.failedUnheard = true;
        if (watched.failed || !watched.committed) break;
        self.emit_("webNavigation.onDOMContentLoaded", self.details(watched, url));
        self.emit_("webNavigation.onCompleted", self.details(watched, url));
        break;
    }
}

gboolean NavigationEvents::onLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer data) {
    auto& watched = *static_cast<Watched*>(data);
    watched.owner->loadFailed(watched, uri, error);
    // FALSE lets other handlers, and WebKit's default one, act on the failure.
    return FALSE;
}

void NavigationEvents::loadFailed(Watched& watched, const char* uri, const GError* error) {
    watched.failed = true;
    // A load stopped, or turned into a download, shows nothing in its place;
    // any other failure shows an error page next.
    bool stopped = error && (g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) ||
                             g_error_matches(error, WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE) ||
                             g_error_matches(error, WEBKIT_MEDIA_ERROR, WEBKIT_MEDIA_ERROR_WILL_HANDLE_LOAD));
    if (!stopped && uri) watched.errorPageFor = uri;
    auto reported = details(watched, uri ? uri : "");
    reported["error"] = stopped ? "net::ERR_ABORTED"
                                : std::string("net::ERR_FAILED") + (error ? " (" + std::string(error->message) + ")" : "");
    emit_("webNavigation.onErrorOccurred", reported);
}

void NavigationEvents::uriChanged(WebKitWebView* view, GParamSpec*, gpointer data) {
    auto& watched = *static_cast<Watched*>(data);
    // An address change outside a load is a same-document navigation.
    if (watched.loading || webkit_web_view_is_loading(view)) return;
    auto url = uriOf(view);
    if (url.empty() || url == watched.committedURL) return;
    // Compared before the committed address moves on: from "page#a" to "page#b" both sides are
    // "page", a fragment change; from "page" to "page?x=1" they differ, a history change.
    bool fragmentOnly = withoutFragment(url) == withoutFragment(watched.committedURL);
    watched.committedURL = url;
    auto details = watched.owner->details(watched, url);
    details["transitionType"] = "link";
    details["transitionQualifiers"] = Json::array();
    watched.owner->emit_(fragmentOnly ? "webNavigation.onReferenceFragmentUpdated" : "webNavigation.onHistoryStateUpdated",
                         details);
}

bool NavigationEvents::loadsErrorPage(const engine::Tab& tab, bool starting) const {
    auto found = watched_.find(&tab);
    if (found == watched_.end()) return false;
    const auto& watched = *found->second;
    // The engine says a view loads before it reports the load's start, and that it stopped before
    // it reports the end: the error page's start comes while the failure is still the news.
    return starting ? watched.failedUnheard || watched.errorPageFor.has_value() : watched.loadingErrorPage;
}

Json NavigationEvents::frame(int tabID) const {
    for (const auto& [tab, watched] : watched_) {
        if (watched->tabID != tabID || !watched->view) continue;
        return {{"frameId", 0}, {"parentFrameId", -1}, {"url", uriOf(watched->view)}, {"errorOccurred", watched->failed},
                {"processId", -1}, {"frameType", "outermost_frame"}, {"documentLifecycle", "active"}};
    }
    // JSON null when no watched tab with this ID still has its view.
    return nullptr;
}

}  // namespace korvalin
