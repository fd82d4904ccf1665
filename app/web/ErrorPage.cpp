#include "web/ErrorPage.h"

#include <glib.h>

#include "common/AppResources.h"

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

const std::string& style() {
    static const std::string style = AppResources::text(std::string(AppResources::pages) + "error-page.css");
    return style;
}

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
           style() + "</style></head><body><main><h1 id=\"heading\">" + heading + "</h1><p id=\"address\">" +
           escaped(address) + "</p><p id=\"reason\">" + escaped(text) +
           "</p><button id=\"reload\" type=\"button\" onclick=\"location.reload()\">Reload</button>"
           "</main></body></html>";
}

}  // namespace korvalin
