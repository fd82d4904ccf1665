/*
 * Runs a background page in a view that is never shown and reports at most one ending to its
 * owner. The constructor makes the view, registers it with the shared processes when there are any
 * and connects two signals; load() then starts the page. Whichever handler reports first empties
 * both callbacks, so a later signal has no one left to tell.
 */
#include "extensions/engine/BackgroundHost.h"

#include "extensions/engine/ExtensionProcesses.h"

namespace korvalin {

namespace {

GObjectRef<WebKitWebView> makeView(const WebViewConfiguration& configuration, ExtensionProcesses* processes) {
    if (processes) return processes->makeView(configuration);
    // The session and content manager can be given only at construction. A new widget's reference
    // is floating; sinking it gives the GObjectRef a real one to adopt.
    gpointer view =
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "network-session", configuration.session.get(), "settings",
                     configuration.settings.get(), "user-content-manager", configuration.userContent.get(), nullptr);
    return GObjectRef<WebKitWebView>::adopt(WEBKIT_WEB_VIEW(g_object_ref_sink(view)));
}

}  // namespace

BackgroundHost::BackgroundHost(const WebViewConfiguration& configuration,
                               std::function<void(const std::string&)> failed, std::function<void(const End&)> ended,
                               ExtensionProcesses* processes)
    : view_(makeView(configuration, processes)),
      processes_(processes),
      failed_(std::move(failed)),
      ended_(std::move(ended)) {
    if (processes_) processes_->add(view_.get());
    loadFailed_ = SignalConnection(
        view_.get(), g_signal_connect(view_.get(), "load-failed", G_CALLBACK(&BackgroundHost::onLoadFailed), this));
    processTerminated_ =
        SignalConnection(view_.get(), g_signal_connect(view_.get(), "web-process-terminated",
                                                       G_CALLBACK(&BackgroundHost::onProcessTerminated), this));
}

BackgroundHost::~BackgroundHost() {
    if (processes_) processes_->remove(view_.get());
}

void BackgroundHost::load(const std::string& url) { webkit_web_view_load_uri(view_.get(), url.c_str()); }

gboolean BackgroundHost::onLoadFailed(WebKitWebView*, WebKitLoadEvent, const char* uri, GError* error, gpointer self) {
    auto host = static_cast<BackgroundHost*>(self);
    // A load the page replaced by another is no failure.
    if (g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED)) return FALSE;
    // An ending was already reported, but the error page is still suppressed.
    if (!host->failed_) return TRUE;
    std::string reason = error && error->message ? error->message : "The page did not load.";
    // The callback moves to a local before it runs, because it may destroy the host and with it
    // the member. Nothing touches `host` after the call.
    auto failed = std::move(host->failed_);
    host->failed_ = nullptr;
    host->ended_ = nullptr;
    failed(reason + (uri ? std::string(" (") + uri + ")" : std::string()));
    // No error page: nothing shows a background.
    return TRUE;
}

void BackgroundHost::onProcessTerminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                                         gpointer self) {
    auto host = static_cast<BackgroundHost*>(self);
    // Later backgrounds start a live process rather than join the ended one.
    if (host->processes_) host->processes_->remove(host->view_.get());
    if (!host->ended_) return;
    // As in onLoadFailed, a local copy outlives the host; `view` and `reason` are parameters, so
    // the call's arguments do not depend on it.
    auto ended = std::move(host->ended_);
    host->ended_ = nullptr;
    host->failed_ = nullptr;
    // Its owner may let the host go while it hears of it.
    ended(End{ExtensionProcesses::whyEnded(view, reason), ExtensionProcesses::endedForMemory(view, reason)});
}

}  // namespace korvalin
