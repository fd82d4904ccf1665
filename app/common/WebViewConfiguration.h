#pragma once

#include <webkit/webkit.h>

#include <optional>
#include <string>

#include "common/GObjectRef.h"

namespace korvalin {

// What a web view is built with: its Profile's website data, its preferences
// and its user content. Each view gets a content manager of its own, since
// script messages do not say which view sent them.
struct WebViewConfiguration {
    GObjectRef<WebKitNetworkSession> session;
    GObjectRef<WebKitSettings> settings;
    GObjectRef<WebKitUserContentManager> userContent;
    // The base address of the extension whose own pages it shows; none for other pages.
    std::optional<std::string> extensionPages;

    friend bool operator==(const WebViewConfiguration&, const WebViewConfiguration&) = default;
};

}  // namespace korvalin
