#pragma once

#include <webkit/webkit.h>

#include <functional>
#include <string>

#include "common/GObjectRef.h"
#include "common/SignalConnection.h"
#include "common/WebViewConfiguration.h"

namespace korvalin {

class ExtensionProcesses;

// The hidden view that runs an extension's background page, its background
// scripts or its service worker (as a page). It is never shown; the engine
// runs unparented views. It stays until the extension is unloaded, its
// worker is stopped or its process ends. Made in `processes` (one web process
// for the Profile's backgrounds, with a memory limit) when given.
class BackgroundHost {
public:
    // Why its process ended, and whether for memory.
    struct End {
        std::string why;
        bool forMemory = false;
    };
    // `failed` hears, with the reason, that the page could not load; `ended`, that its
    // process ended. Only one of them is told, once.
    BackgroundHost(const WebViewConfiguration& configuration, std::function<void(const std::string&)> failed,
                   std::function<void(const End&)> ended, ExtensionProcesses* processes = nullptr);
    ~BackgroundHost();
    BackgroundHost(const BackgroundHost&) = delete;
    BackgroundHost& operator=(const BackgroundHost&) = delete;

    void load(const std::string& url);
    WebKitWebView* view() const { return view_.get(); }

private:
    static gboolean onLoadFailed(WebKitWebView* view, WebKitLoadEvent event, const char* uri, GError* error,
                                 gpointer self);
    static void onProcessTerminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer self);

    GObjectRef<WebKitWebView> view_;
    ExtensionProcesses* processes_;
    std::function<void(const std::string&)> failed_;
    std::function<void(const End&)> ended_;
    // End before the view.
    SignalConnection loadFailed_;
    SignalConnection processTerminated_;
};

}  // namespace korvalin
