#pragma once

#include <webkit/webkit.h>

#include <memory>
#include <optional>

#include "common/GObjectRef.h"
#include "common/SignalConnection.h"
#include "extensions/engine/Engine.h"

namespace korvalin {

class WebKitActions;

// An extension's action as it stands for one tab (or globally), read live
// from the extension's action values; also holds the popup view a click on
// it made, until the page closes itself or the browser drops it.
class WebKitAction : public engine::Action {
public:
    WebKitAction(std::weak_ptr<WebKitActions> owner, std::optional<int> tab) : owner_(std::move(owner)), tab_(tab) {}
    ~WebKitAction() override;
    WebKitAction(const WebKitAction&) = delete;
    WebKitAction& operator=(const WebKitAction&) = delete;

    // Owned by the action and valid until its next update.
    GdkTexture* icon(int size) const override;
    std::string label() const override;
    std::string badgeText() const override;
    bool isEnabled() const override;
    bool presentsPopup() const override;
    WebKitWebView* popupWebView() const override { return popup_.get(); }
    void closePopup() override;

    std::optional<int> tab() const { return tab_; }
    // Keeps `view` (a floating reference is sunk) as the popup, replacing any other.
    void setPopupWebView(WebKitWebView* view);

private:
    static void onClose(WebKitWebView* view, gpointer self);

    std::weak_ptr<WebKitActions> owner_;
    std::optional<int> tab_;
    GObjectRef<WebKitWebView> popup_;
    SignalConnection closeHandler_;  // ends before the popup
};

}  // namespace korvalin
