#include "extensions/engine/WebKitAction.h"

#include "extensions/engine/WebKitActions.h"

namespace korvalin {

WebKitAction::~WebKitAction() { closePopup(); }

GdkTexture* WebKitAction::icon(int size) const {
    auto owner = owner_.lock();
    return owner ? owner->icon(tab_, size) : nullptr;
}

std::string WebKitAction::label() const {
    auto owner = owner_.lock();
    return owner ? owner->resolved(tab_).title : std::string();
}

std::string WebKitAction::badgeText() const {
    auto owner = owner_.lock();
    return owner ? owner->resolved(tab_).badgeText : std::string();
}

bool WebKitAction::isEnabled() const {
    auto owner = owner_.lock();
    return owner && owner->resolved(tab_).enabled;
}

bool WebKitAction::presentsPopup() const {
    auto owner = owner_.lock();
    return owner && !owner->resolved(tab_).popup.empty();
}

void WebKitAction::setPopupWebView(WebKitWebView* view) {
    closePopup();
    popup_ = WEBKIT_WEB_VIEW(g_object_ref_sink(view));
    closeHandler_ = g_signal_connect(popup_, "close", G_CALLBACK(&WebKitAction::onClose), this);
}

// The page called window.close(): the popup is over.
void WebKitAction::onClose(WebKitWebView* view, gpointer self) {
    auto action = static_cast<WebKitAction*>(self);
    if (action->popup_ == view) action->closePopup();
}

void WebKitAction::closePopup() {
    if (!popup_) return;
    auto view = popup_;
    popup_ = nullptr;
    g_signal_handler_disconnect(view, closeHandler_);
    closeHandler_ = 0;
    g_object_unref(view);
}

}  // namespace korvalin
