/*
 * Follows the loads of observed views and turns the engine's signals into reports on the browser's
 * tabs. A record per view in pages_ carries state from one signal to the next: the address asked
 * for, the last committed one, the commit timer and flags for failed, substitute and error pages.
 * A timer runs from the start of a load until it commits, fails or finishes. Each report first
 * looks up the view's tab and is dropped without one. Camera and microphone requests are decided
 * by the committed address.
 */
#include "web/PageEvents.h"

#include "base/RefusedPort.h"
#include "common/GObjectRef.h"
#include "store/Browser.h"
#include "web/ErrorPage.h"
#include "web/NavigationPolicy.h"
#include "web/SitePermissionRequests.h"

namespace korvalin {

PageEvents::PageEvents(Browser& browser, SitePermissionRequests& permissionRequests, Logger logger,
                       std::chrono::milliseconds loadTimeout, TabOf tabOf)
    : browser_(browser),
      permissionRequests_(permissionRequests),
      logger_(std::move(logger)),
      loadTimeout_(loadTimeout),
      tabOf_(std::move(tabOf)) {}

PageEvents::~PageEvents() {
    // Only the timers end here; the IDs of the signal handlers went to the caller of observe.
    for (auto& [view, page] : pages_) stopCommitTimeout(page);
}

// Starts a fresh record and returns the handler IDs, which are not kept here. The handlers carry
// this object as their data, so they must be disconnected before it goes.
std::vector<gulong> PageEvents::observe(WebKitWebView* view) {
    pages_[view] = PageLoad{};
    std::vector<gulong> handlers;
    for (const char* property :
         {"notify::uri", "notify::title", "notify::is-loading", "notify::estimated-load-progress",
          "notify::camera-capture-state", "notify::microphone-capture-state", "notify::is-playing-audio"})
        handlers.push_back(g_signal_connect(view, property, G_CALLBACK(onNotify), this));
    handlers.push_back(g_signal_connect(view, "load-changed", G_CALLBACK(onLoadChanged), this));
    handlers.push_back(g_signal_connect(view, "load-failed", G_CALLBACK(onLoadFailed), this));
    handlers.push_back(observePermissionRequests(view));
    return handlers;
}

// Makes no record in pages_. For a view without one, decide finds no committed address and
// refuses.
gulong PageEvents::observePermissionRequests(WebKitWebView* view) {
    return g_signal_connect(view, "permission-request", G_CALLBACK(onPermissionRequest), this);
}

void PageEvents::forget(WebKitWebView* view) {
    auto found = pages_.find(view);
    if (found == pages_.end()) return;
    // The record holds the only copy of the timer's ID, so the timer stops before the record goes.
    stopCommitTimeout(found->second);
    pages_.erase(found);
}

void PageEvents::willLoad(WebKitWebView* view, const URL& url) {
    // Noted ahead of the load so that isSubstitute can tell an "about:blank" the engine chose from
    // one that was asked for.
    if (PageLoad* loading = page(view)) loading->requestedURL = url;
}

std::optional<URL> PageEvents::committedURL(WebKitWebView* view) const {
    auto found = pages_.find(view);
    return found != pages_.end() ? found->second.committedURL : std::nullopt;
}

PageEvents::PageLoad* PageEvents::page(WebKitWebView* view) {
    auto found = pages_.find(view);
    return found != pages_.end() ? &found->second : nullptr;
}

// One handler serves all seven properties that observe connects. What the names below do not match
// is one of the three media properties.
void PageEvents::onNotify(WebKitWebView* view, GParamSpec* property, gpointer self) {
    auto* events = static_cast<PageEvents*>(self);
    std::string_view name = g_param_spec_get_name(property);
    if (name == "uri")
        events->didNavigate(view);
    else if (name == "title")
        events->didChangeTitle(view);
    else if (name == "is-loading" || name == "estimated-load-progress")
        events->didChangeLoading(view);
    else
        events->reportMedia(view);
}

void PageEvents::onLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer self) {
    static_cast<PageEvents*>(self)->loadChanged(view, event);
}

void PageEvents::loadChanged(WebKitWebView* view, WebKitLoadEvent event) {
    PageLoad* page = this->page(view);
    if (!page) return;
    if (event == WEBKIT_LOAD_STARTED) {
        page->loadFailed = page->showsSubstitute = false;
        // The mark that showErrorPage left is used up here: this load counts as the error page,
        // and the one after it is an ordinary load again.
        page->showsErrorPage = std::exchange(page->errorPageNext, false);
        // The error page runs without a timer, and requestedURL keeps its value.
        if (page->showsErrorPage) return;
        // A link's address too: the engine shows "about:blank" for one it refuses.
        const char* uri = webkit_web_view_get_uri(view);
        if (uri && std::string_view(uri) != "about:blank")
            if (std::optional<URL> url = URL::parse(uri)) page->requestedURL = url;
        startCommitTimeout(view, *page);
    }
    if (event == WEBKIT_LOAD_COMMITTED) {
        // The limit covers only the wait for a first answer; a page that is slow after this point
        // is not cut off.
        stopCommitTimeout(*page);
        if (page->showsErrorPage) {
            // The failed address stays the tab's, as no visit.
            if (std::optional<UUID> tab = tabOf_(view)) permissionRequests_.cancelRequests(*tab);
            return;
        }
        didCommit(view);
    }
    // The engine reports a finish after a failure too; a failed load is not
    // reported, and neither is the page shown in place of a refused or failed one.
    if (event == WEBKIT_LOAD_FINISHED) {
        stopCommitTimeout(*page);
        if (!page->loadFailed && !page->showsSubstitute && !page->showsErrorPage) didFinish(view);
    }
}

// With an https address requested and "about:blank" showing, this is true. It is false when
// "about:blank" itself was requested, and when nothing is on record, as after an ordinary commit.
bool PageEvents::isSubstitute(const PageLoad& page, const char* uri) {
    return uri && std::string_view(uri) == "about:blank" && page.requestedURL &&
           page.requestedURL->absoluteString() != "about:blank";
}

gboolean PageEvents::onLoadFailed(WebKitWebView* view, WebKitLoadEvent, char* uri, GError* error, gpointer self) {
    return static_cast<PageEvents*>(self)->loadFailed(view, uri, error);
}

namespace {

// The engine's code for a load its content filters stopped; only extensions'
// network rules install filters here.
constexpr int blockedByContentFilter = 104;

}  // namespace

// Returning true ends the signal, so the engine's own handling of the failure does not run; false
// leaves the failure to it.
bool PageEvents::loadFailed(WebKitWebView* view, const char* uri, GError* error) {
    PageLoad* page = this->page(view);
    if (!page) return false;
    // Set ahead of the early return below, because a stopped load is followed by a finish too,
    // which must not be reported as a success.
    page->loadFailed = true;
    stopCommitTimeout(*page);
    // A load that was stopped or became a download leaves the page as it was.
    const bool showsNothing =
        g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) ||
        g_error_matches(error, WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE) ||
        g_error_matches(error, WEBKIT_MEDIA_ERROR, WEBKIT_MEDIA_ERROR_WILL_HANDLE_LOAD);
    if (showsNothing || !uri) return false;
    ErrorPage errorPage{.address = uri, .reason = error->message ? error->message : ""};
    if (g_error_matches(error, WEBKIT_POLICY_ERROR, blockedByContentFilter))
        errorPage.cause = ErrorPage::Cause::blockedByExtension;
    showErrorPage(view, *page, errorPage);
    return true;
}

void PageEvents::showErrorPage(WebKitWebView* view, PageLoad& page, const ErrorPage& errorPage) {
    // Set before the load begins, so that its start finds the mark in loadChanged. Without it our
    // page would be timed and reported like a visit.
    page.errorPageNext = true;
    // Our page stands in for the failed address in the view's history, so
    // Back leaves it and Reload asks for that address again; the page's own
    // address is the failed one too, which its Reload button reloads.
    const std::string html = errorPage.html();
    webkit_web_view_load_alternate_html(view, html.c_str(), errorPage.address.c_str(), errorPage.address.c_str());
}

void PageEvents::startCommitTimeout(WebKitWebView* view, PageLoad& page) {
    // A view has at most one timer: a new start replaces the one before.
    stopCommitTimeout(page);
    struct Held {
        Lifetime::Observer alive;
        PageEvents* events;
        WebKitWebView* view;
    };
    // The timer can outlast this object, so the callback asks the observer before it touches
    // events. GLib calls the last function to free the data whether the timer fires or is removed.
    page.commitTimeout = g_timeout_add_full(
        G_PRIORITY_DEFAULT, static_cast<guint>(loadTimeout_.count()),
        [](gpointer data) -> gboolean {
            auto* held = static_cast<Held*>(data);
            if (held->alive.isAlive()) held->events->loadTimedOut(held->view);
            return G_SOURCE_REMOVE;
        },
        new Held{lifetime_.observer(), this, view}, [](gpointer data) { delete static_cast<Held*>(data); });
}

void PageEvents::stopCommitTimeout(PageLoad& page) {
    // Zero stands for no timer. The ID is cleared as it is used, since GLib complains about
    // removing a source that is already gone.
    if (page.commitTimeout) g_source_remove(std::exchange(page.commitTimeout, 0));
}

void PageEvents::loadTimedOut(WebKitWebView* view) {
    PageLoad* page = this->page(view);
    if (!page) return;
    // The timer is firing now and ends by its own return value. Clearing the ID keeps loadFailed,
    // reached through the signal below, from removing it as well.
    page->commitTimeout = 0;
    // Nothing has committed yet, so the requested address comes first; the view's own is the
    // fallback, and may be empty.
    std::string uri = page->requestedURL
                          ? page->requestedURL->absoluteString()
                          : std::string(webkit_web_view_get_uri(view) ? webkit_web_view_get_uri(view) : "");
    logger_.info("WebViewCache", "A page did not answer in time; its load was stopped");
    // Reported as the engine reports a failed load, so the error page stands
    // in for the one that never came and everyone watching hears of it.
    GError* error =
        g_error_new(WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_FAILED, "The server did not answer within %lld seconds.",
                    static_cast<long long>(std::chrono::duration_cast<std::chrono::seconds>(loadTimeout_).count()));
    gboolean handled = FALSE;
    // Comes back through onLoadFailed into loadFailed, which marks the load as failed and shows
    // the error page before this call returns.
    g_signal_emit_by_name(view, "load-failed", WEBKIT_LOAD_STARTED, uri.c_str(), error, &handled);
    g_error_free(error);
}

gboolean PageEvents::onPermissionRequest(WebKitWebView* view, WebKitPermissionRequest* request, gpointer self) {
    return static_cast<PageEvents*>(self)->requestPermission(view, request);
}

// Follows the view's address as it changes, even ahead of a commit; the visit itself is reported
// in didCommit. For a substitute nothing is passed on, so the tab keeps the address it was asked
// for.
void PageEvents::didNavigate(WebKitWebView* view) {
    std::optional<UUID> tab = tabOf_(view);
    const char* uri = webkit_web_view_get_uri(view);
    const PageLoad* page = this->page(view);
    if (!tab || !uri || !page || isSubstitute(*page, uri)) return;
    if (std::optional<URL> url = URL::parse(uri)) browser_.tabDidNavigate(*tab, *url);
}

void PageEvents::didChangeTitle(WebKitWebView* view) {
    std::optional<UUID> tab = tabOf_(view);
    if (!tab) return;
    const char* title = webkit_web_view_get_title(view);
    browser_.tabTitleDidChange(*tab, title ? title : "");
}

void PageEvents::didChangeLoading(WebKitWebView* view) {
    std::optional<UUID> tab = tabOf_(view);
    if (!tab) return;
    // Stays empty when the view is not loading, which is how the browser learns that a load has
    // ended.
    std::optional<double> progress;
    if (webkit_web_view_is_loading(view)) progress = webkit_web_view_get_estimated_load_progress(view);
    browser_.tabLoadingDidChange(*tab, progress);
}

void PageEvents::didCommit(WebKitWebView* view) {
    std::optional<UUID> tab = tabOf_(view);
    const char* uri = webkit_web_view_get_uri(view);
    PageLoad* committed = page(view);
    if (!tab || !uri || !committed) return;
    std::optional<URL> url = URL::parse(uri);
    if (!url) return;
    // Set for a substitute too, so that a permission request is judged by the page really showing
    // and not by the one that was asked for.
    committed->committedURL = url;
    // Requests still open came from the page that has just been replaced.
    permissionRequests_.cancelRequests(*tab);
    // The tab keeps the address it was asked to load, and no visit is recorded.
    committed->showsSubstitute = isSubstitute(*committed, uri);
    if (committed->showsSubstitute) {
        // The engine refuses these ports without a failure: it would leave the blank page.
        if (usesRefusedPort(*committed->requestedURL))
            showErrorPage(view, *committed,
                          ErrorPage{.address = committed->requestedURL->absoluteString(),
                                    .reason = "Not allowed to use restricted network port"});
        return;
    }
    // Cleared only after an ordinary commit, so that a later "about:blank" in this view is not
    // taken for a substitute.
    committed->requestedURL.reset();
    browser_.tabDidCommitNavigation(*tab, *url);
    // Asked for after the commit was reported, so the tab already stands at the new page.
    webkit_web_view_set_zoom_level(view, browser_.pageZoom(*tab));
}

namespace {

// What the script's callback needs once didFinish has returned. The browser pointer is used only
// while the observer says that the PageEvents object is alive.
struct FaviconQuery {
    Lifetime::Observer events;
    UUID tabID;
    Browser* browser;
};

void faviconQueryDone(GObject* source, GAsyncResult* result, gpointer data) {
    // Takes over the query, so it is freed on every way out.
    std::unique_ptr<FaviconQuery> query(static_cast<FaviconQuery*>(data));
    GError* error = nullptr;
    auto value = GObjectRef<JSCValue>::adopt(
        webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error));
    std::optional<std::string> text;
    // A failed script gives no value and a page without an icon gives null. Both leave the text
    // empty, and the finish is still reported, just without an icon.
    if (value && jsc_value_is_string(value.get())) {
        char* string = jsc_value_to_string(value.get());
        text = string;
        g_free(string);
    }
    g_clear_error(&error);
    if (!query->events.isAlive()) return;
    query->browser->tabDidFinishLoading(query->tabID, declaredFaviconURL(text));
}

}  // namespace

// The browser hears of the finish only from faviconQueryDone, after the script has run. The tab's
// ID is taken now, so the report goes to the tab the view had when the load ended.
void PageEvents::didFinish(WebKitWebView* view) {
    std::optional<UUID> tab = tabOf_(view);
    if (!tab) return;
    reportMedia(view);
    std::string script = faviconQuery();
    webkit_web_view_evaluate_javascript(view, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, faviconQueryDone,
                                        new FaviconQuery{lifetime_.observer(), *tab, &browser_});
}

void PageEvents::reportMedia(WebKitWebView* view) {
    std::optional<UUID> tab = tabOf_(view);
    if (!tab) return;
    // A muted capture still counts as playing.
    bool isPlaying = webkit_web_view_is_playing_audio(view) ||
                     webkit_web_view_get_camera_capture_state(view) != WEBKIT_MEDIA_CAPTURE_STATE_NONE ||
                     webkit_web_view_get_microphone_capture_state(view) != WEBKIT_MEDIA_CAPTURE_STATE_NONE;
    browser_.tabMediaDidChange(*tab, isPlaying);
}

// True means that the request is answered here, at once or later; false leaves other kinds to the
// engine's default.
bool PageEvents::requestPermission(WebKitWebView* view, WebKitPermissionRequest* request) {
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
    // A request for the screen is refused whatever else it asks for, and so is one that names
    // neither camera nor microphone.
    if (permissions.empty() || webkit_user_media_permission_is_for_display_device(media)) {
        webkit_permission_request_deny(request);
        return true;
    }
    // The decision can come after this signal has returned, so the callback holds a reference to
    // the request until then.
    auto held = GObjectRef<WebKitPermissionRequest>::retain(request);
    decide(permissions, view, [held](bool grant) {
        if (grant)
            webkit_permission_request_allow(held.get());
        else
            webkit_permission_request_deny(held.get());
    });
    return true;
}

void PageEvents::decide(const std::set<SitePermission>& permissions, WebKitWebView* view,
                        std::function<void(bool)> grant) {
    const PageLoad* found = page(view);
    std::optional<UUID> tab = tabOf_(view);
    // Decided for the page that asked: the last address the view committed,
    // not the tab's address, which already names a pending navigation.
    std::optional<std::string_view> host = found && found->committedURL ? found->committedURL->host() : std::nullopt;
    // Without a tab or a host there is nothing to decide for, so the answer is no, given before
    // this returns.
    if (!tab || !host || host->empty()) {
        grant(false);
        return;
    }
    permissionRequests_.decide(permissions, *tab, std::string(*host),
                               [grant = std::move(grant)](std::optional<PermissionDecision> decision) {
                                   // An empty decision does not equal allow, so it refuses just as
                                   // a denial does.
                                   grant(decision == PermissionDecision::allow);
                               });
}

}  // namespace korvalin
