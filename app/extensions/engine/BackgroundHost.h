#pragma once

#include <webkit/webkit.h>

#include <string>

#include "web/WebViewConfiguration.h"

namespace korvalin {

// The hidden view that runs an extension's background page, its background
// scripts or its service worker (as a page). It is never shown; the engine
// runs unparented views. It stays until the extension is unloaded. Made in
// `processes` (a web context of its own, with a memory limit) when given.
class BackgroundHost {
public:
    explicit BackgroundHost(const WebViewConfiguration& configuration, WebKitWebContext* processes = nullptr);
    ~BackgroundHost();
    BackgroundHost(const BackgroundHost&) = delete;
    BackgroundHost& operator=(const BackgroundHost&) = delete;

    void load(const std::string& url);
    WebKitWebView* view() const { return view_; }

private:
    WebKitWebView* view_;
};

}  // namespace korvalin
