#include "extensions/engine/BackgroundHost.h"

#include "extensions/engine/ExtensionProcesses.h"

namespace korvalin {

namespace {

GObjectRef<WebKitWebView> makeView(const WebViewConfiguration& configuration, ExtensionProcesses* processes) {
    // A view related to a running background shares its web process: one process
    // for all backgrounds instead of one each. Origins, storage and content
    // managers stay the view's own.
    WebKitWebView* related = processes ? processes->runningView() : nullptr;
    // (It has the Profile's network session, which a related view takes from it.)
    gpointer view = related ? g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related, "settings",
                                           configuration.settings.get(), "user-content-manager",
                                           configuration.userContent.get(), nullptr)
                            : g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context",
                                           processes ? processes->context() : webkit_web_context_get_default(),
                                           "network-session", configuration.session.get(), "settings",
                                           configuration.settings.get(), "user-content-manager",
                                           configuration.userContent.get(), nullptr);
    return GObjectRef<WebKitWebView>::adopt(WEBKIT_WEB_VIEW(g_object_ref_sink(view)));
}

}  // namespace

BackgroundHost::BackgroundHost(const WebViewConfiguration& configuration,
                               std::function<void(const std::string&)> failed, ExtensionProcesses* processes)
    : view_(makeView(configuration, processes)), processes_(processes), failed_(std::move(failed)) {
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
    // A load the page replaced by another is no failure.
    if (g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED)) return FALSE;
    std::string reason = error && error->message ? error->message : "The page did not load.";
    static_cast<BackgroundHost*>(self)->fail(reason + (uri ? std::string(" (") + uri + ")" : std::string()));
    // No error page: nothing shows a background.
    return TRUE;
}

void BackgroundHost::onProcessTerminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                                         gpointer self) {
    auto host = static_cast<BackgroundHost*>(self);
    reason = ExtensionProcesses::reasonFor(view, reason);
    // Later backgrounds start a live process rather than join the ended one.
    if (host->processes_) host->processes_->remove(host->view_.get());
    host->fail(reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT
                                                 ? "Its web process used too much memory."
                                                 : "Its web process ended.");
}

void BackgroundHost::fail(const std::string& reason) {
    if (!failed_) return;
    auto failed = std::move(failed_);
    failed_ = nullptr;
    failed(reason);
}

}  // namespace korvalin
