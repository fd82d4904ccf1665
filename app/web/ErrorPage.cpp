#include "web/ErrorPage.h"

#include <glib.h>

namespace korvalin {

namespace {

std::string escaped(const std::string& text) {
    // Invalid UTF-8 from the engine or an address must not cut the page short.
    char* valid = g_utf8_make_valid(text.c_str(), static_cast<gssize>(text.size()));
    char* markup = g_markup_escape_text(valid, -1);
    std::string result = markup;
    g_free(markup);
    g_free(valid);
    return result;
}

// The desktop's light and dark colours; the engine reports the dark style to
// pages as the dark colour scheme.
constexpr const char* style = R"(
:root { color-scheme: light dark; --bg: #fafafa; --fg: rgba(0, 0, 0, 0.8); --dim: rgba(0, 0, 0, 0.55);
        --button: #3584e4; --button-fg: #ffffff; }
@media (prefers-color-scheme: dark) {
  :root { --bg: #242424; --fg: #ffffff; --dim: rgba(255, 255, 255, 0.6); --button: #3584e4; }
}
html, body { background: var(--bg); color: var(--fg); }
body { font: 15px/1.45 system-ui, sans-serif; margin: 0; min-height: 100vh; display: flex;
       align-items: center; justify-content: center; }
main { max-width: 34em; padding: 2em; }
h1 { font-size: 1.5em; font-weight: 700; margin: 0 0 0.6em; }
#address { color: var(--dim); overflow-wrap: anywhere; margin: 0 0 1em; }
#reason { margin: 0 0 1.6em; overflow-wrap: anywhere; }
button { font: inherit; font-weight: 700; color: var(--button-fg); background: var(--button); border: 0;
         border-radius: 6px; padding: 0.45em 1.4em; cursor: pointer; }
button:hover { filter: brightness(1.08); }
button:focus-visible { outline: 2px solid var(--button); outline-offset: 2px; }
)";

}  // namespace

std::string ErrorPage::html() const {
    const bool blocked = cause == Cause::blockedByExtension;
    const std::string heading = blocked ? "An Extension Blocked This Page" : "Can't Open This Page";
    std::string text = blocked ? "An extension you installed stopped the browser from opening this address." : reason;
    if (text.empty()) text = "The page could not be loaded.";
    // Reloading asks for the failed address again: this document stands in
    // for it in the view's history.
    return "<!doctype html><html><head><meta charset=\"utf-8\">"
           "<meta name=\"viewport\" content=\"width=device-width\"><style>" +
           std::string(style) + "</style></head><body><main><h1 id=\"heading\">" + heading + "</h1><p id=\"address\">" +
           escaped(address) + "</p><p id=\"reason\">" + escaped(text) +
           "</p><button id=\"reload\" type=\"button\" onclick=\"location.reload()\">Reload</button>"
           "</main></body></html>";
}

}  // namespace korvalin
