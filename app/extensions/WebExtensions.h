#pragma once

#include <webkit/webkit.h>

#include <functional>
#include <optional>

#include "base/URL.h"
#include "base/UUID.h"
#include "model/Profile.h"

namespace korvalin {

class Browser;
struct WebViewConfiguration;

// The extension manager of one browser window. This stand-in keeps the
// interface the window and the web view cache call and does nothing yet: no
// extension is loaded, so no page is an extension page.
class WebExtensions {
public:
    using DataStore = std::function<WebKitNetworkSession*(const Profile&)>;
    using Confirm = std::function<void(bool)>;

    WebExtensions(Browser& browser, DataStore dataStore) : browser_(browser), dataStore_(std::move(dataStore)) {}
    WebExtensions(const WebExtensions&) = delete;
    WebExtensions& operator=(const WebExtensions&) = delete;

    // The configuration of the loaded extension whose page the address is.
    std::optional<WebViewConfiguration> configuration(const URL& forPageAt) const;
    void didOpenWindow(GtkWindow* window);
    void didOpen(WebKitWebView* view, const UUID& tabID, const UUID& profileID);
    void didClose(WebKitWebView* view);
    // Calls `done` once the files of uninstalled extensions are gone.
    void removeUninstalledExtensions(std::function<void()> done);
    // Runs the extension command bound to the key; true when one matched.
    bool performCommand(guint keyval, GdkModifierType modifiers);
    bool isPopupWindow(GtkWindow* window) const;

private:
    [[maybe_unused]] Browser& browser_;
    DataStore dataStore_;
};

}  // namespace korvalin
