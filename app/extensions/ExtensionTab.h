#pragma once

#include <webkit/webkit.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/UUID.h"
#include "common/GObjectRef.h"
#include "common/SignalConnection.h"
#include "extensions/engine/Engine.h"

namespace korvalin {

class ExtensionTabs;

// One tab's web view as the manager shows it to the extensions. It follows
// the view's address, title and loading state while the manager holds it.
class ExtensionTab : public engine::Tab, public std::enable_shared_from_this<ExtensionTab> {
public:
    ExtensionTab(WebKitWebView* webView, const UUID& tabID, const UUID& profileID, ExtensionTabs& tabs);
    ExtensionTab(const ExtensionTab&) = delete;
    ExtensionTab& operator=(const ExtensionTab&) = delete;

    // Starts or ends reporting the view's changes to the manager.
    void observe();
    void stopObserving();

    WebKitWebView* view() const { return webView_.get(); }
    const UUID& tabID() const { return tabID_; }
    const UUID& profileID() const { return profileID_; }

    std::shared_ptr<engine::Window> window(const engine::Context& asking) const override;
    WebKitWebView* webView(const engine::Context& asking) const override;
    std::optional<std::string> url(const engine::Context& asking) const override;
    std::optional<std::string> title(const engine::Context& asking) const override;
    bool isLoadingComplete(const engine::Context& asking) const override;
    bool isSelected(const engine::Context& asking) const override;

    bool isLoading() const;

private:
    std::optional<std::string> text(const char* property) const;

    GObjectRef<WebKitWebView> webView_;
    UUID tabID_;
    UUID profileID_;
    ExtensionTabs& tabs_;
    std::vector<SignalConnection> observations_;  // end before the view
};

}  // namespace korvalin
