#pragma once

#include "web/WebViewCache.h"
#include "web/WebViewSource.h"

namespace korvalin {

// The page area's web views, taken from the window's web view cache.
class CachedWebViews : public WebViewSource {
public:
    explicit CachedWebViews(WebViewCache& cache) : cache_(cache) {
        replaced_ = cache_.viewReplaced.connect([this](const UUID& tabID) { viewReplaced.emit(tabID); });
    }
    ~CachedWebViews() override { replaced_.disconnect(); }

    void discardAll(const std::set<UUID>& except) override { cache_.discardAll(except); }
    void keepRunning(const std::vector<Tab>& tabs) override { cache_.keepRunning(tabs); }
    GObjectRef<GtkWidget> webView(const Tab& tab) override {
        // The caller owns a reference of its own: an uncached view lives only by it.
        GObjectRef<WebKitWebView> view = cache_.webView(tab);
        return GObjectRef<GtkWidget>::retain(GTK_WIDGET(view.get()));
    }

private:
    WebViewCache& cache_;
    sigc::connection replaced_;
};

}  // namespace korvalin
