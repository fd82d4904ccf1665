/*
 * Each getter asks the owning `WebKitActions` for the tab's current values instead of keeping a
 * copy. The owner is held weakly, so an action that outlives it answers as disabled and empty.
 */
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

// Sinking yields one owned reference, which `adopt` takes over without adding another.
void WebKitAction::setPopupWebView(WebKitWebView* view) {
    closePopup();
    popup_ = GObjectRef<WebKitWebView>::adopt(WEBKIT_WEB_VIEW(g_object_ref_sink(view)));
    closeHandler_ = SignalConnection(popup_.get(),
                                     g_signal_connect(popup_.get(), "close", G_CALLBACK(&WebKitAction::onClose), this));
}

// The page called window.close(): the popup is over.
void WebKitAction::onClose(WebKitWebView* view, gpointer self) {
    auto action = static_cast<WebKitAction*>(self);
    if (action->popup_.get() == view) action->closePopup();
}

// `popup_` is emptied first, so a nested call returns at once. The local reference keeps the view
// alive until its signal handler is disconnected.
void WebKitAction::closePopup() {
    if (!popup_) return;
    auto view = std::exchange(popup_, {});
    closeHandler_.disconnect();
}

}  // namespace korvalin
