#pragma once

#include <webkit/webkit.h>

#include <string>

namespace korvalin {

// The engine does not say which frame a navigation is for. A load the
// browser starts in a view's top document is marked, so that the view's
// navigation decision can tell it from a frame's.
class TopDocumentLoad {
public:
    // Starts loading `uri` as the view's top document.
    static void start(WebKitWebView* view, const std::string& uri);
    // Whether a navigation to `uri` is the load marked last; a yes takes the mark.
    static bool take(WebKitWebView* view, const char* uri);
};

}  // namespace korvalin
