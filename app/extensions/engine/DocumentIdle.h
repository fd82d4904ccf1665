#pragma once

#include <webkit/webkit.h>

#include <functional>
#include <string>

namespace korvalin {

// Calls `then(true)` once the document of the load `view` is in has been
// parsed (DOMContentLoaded): at once when the view is not loading; else once
// its load has committed and the new document is parsed, so that script meant
// for the page never lands in the document the load replaces (the empty one of
// a new tab, or the page before). `then(false)` when the view goes first. The
// document is asked in `world`, where the page's own script cannot answer for
// it. Main thread only.
void whenDocumentIdle(WebKitWebView* view, const std::string& world, std::function<void(bool present)> then);

}  // namespace korvalin
