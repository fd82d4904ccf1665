#include "extensions/WebExtensions.h"

#include "web/WebViewConfiguration.h"

namespace korvalin {

std::optional<WebViewConfiguration> WebExtensions::configuration(const URL&) const {
    return std::nullopt;
}

void WebExtensions::didOpenWindow(GtkWindow*) {}

void WebExtensions::didOpen(WebKitWebView*, const UUID&, const UUID&) {}

void WebExtensions::didClose(WebKitWebView*) {}

void WebExtensions::removeUninstalledExtensions(std::function<void()> done) {
    if (done) done();
}

bool WebExtensions::performCommand(guint, GdkModifierType) {
    return false;
}

bool WebExtensions::isPopupWindow(GtkWindow*) const {
    return false;
}

}  // namespace korvalin
