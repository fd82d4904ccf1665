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

// One tab of the browser as the manager shows it to the extensions, with or
// without a web view: a tab keeps its adapter (and so its id) while its view
// is made, dropped or replaced. It follows the view's address, title and
// loading state while the manager holds it; without a view it answers what
// the store keeps of the tab.
class ExtensionTab : public engine::Tab, public std::enable_shared_from_this<ExtensionTab> {
public:
    ExtensionTab(const UUID& tabID, const UUID& profileID, ExtensionTabs& tabs);
    ExtensionTab(const ExtensionTab&) = delete;
    ExtensionTab& operator=(const ExtensionTab&) = delete;

    // The tab's view from now on, none when it is unloaded; its changes are
    // reported while the tab has it.
    void setView(WebKitWebView* view);
    // Ends reporting the view's changes.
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
    bool isDiscarded(const engine::Context& asking) const override;
    bool isPinned(const engine::Context& asking) const override;
    bool isMuted(const engine::Context& asking) const override;
    bool isAudible(const engine::Context& asking) const override;
    bool activate() override;
    bool setPinned(bool pinned) override;
    bool setMuted(bool muted) override;

    bool isLoading() const;

private:
    void observe();
    std::optional<std::string> text(const char* property) const;
    bool pinned() const;

    GObjectRef<WebKitWebView> webView_;
    UUID tabID_;
    UUID profileID_;
    ExtensionTabs& tabs_;
    std::vector<SignalConnection> observations_;  // end before the view
};

}  // namespace korvalin
