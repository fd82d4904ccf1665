#include "extensionviews/ExtensionPanelAnchor.h"

#include <gtkmm/eventcontrollerkey.h>

#include "extensions/WebExtensions.h"
#include "extensionviews/ExtensionCommandKeys.h"
#include "extensionviews/ExtensionPage.h"
#include "extensionviews/ExtensionPermissionPrompt.h"
#include "sidebar/PopoverPlacement.h"
#include "store/Browser.h"

namespace korvalin {

ExtensionPanelAnchor::ExtensionPanelAnchor(Gtk::Widget& on, WebExtensions& extensions, IsAnchored isAnchored)
    : on_(on), extensions_(extensions), isAnchored_(std::move(isAnchored)) {
    popover_.set_parent(on_);
    popover_.set_position(Gtk::PositionType::BOTTOM);
    popover_.add_css_class("extension-panel");
    keepInsideWindow(popover_);
    popover_.set_child(content_);
    popover_.signal_closed().connect([this] { dismissed(); });
    followShortcuts();
    popupChanged_ = extensions_.popupChanged().connect([this] { update(); });
    requestsChanged_ = extensions_.permissionRequestsChanged().connect([this] { update(); });
    update();
}

ExtensionPanelAnchor::~ExtensionPanelAnchor() {
    popupChanged_.disconnect();
    requestsChanged_.disconnect();
    closing_ = true;
    removePrompt();
    content_.unset_child();
    page_.reset();
    popover_.unparent();
}

// Keys typed in the popup reach the popover's own surface, which the window's
// key monitor never sees: extension shortcuts are matched here too.
void ExtensionPanelAnchor::followShortcuts() {
    popover_.add_controller(makeExtensionCommandKeys(extensions_));
}

void ExtensionPanelAnchor::update() {
    const std::optional<ExtensionPopup>& popup = extensions_.popup();
    const bool hasPage = popup && isAnchored_(popup->extensionID);
    const ExtensionPermissionRequest* request = nullptr;
    for (const ExtensionPermissionRequest& each : extensions_.permissionRequests())
        if (isAnchored_(each.extensionID)) {
            request = &each;
            break;
        }
    const bool shown = (hasPage || request) && on_.get_mapped();
    if (!shown) {
        if (!page_ && !prompt_) return;
        closing_ = true;
        popover_.popdown();
        removePrompt();
        content_.unset_child();
        page_.reset();
        closing_ = false;
        return;
    }
    if (hasPage && (!page_ || page_->view() != popup->webView.get())) {
        removePrompt();
        content_.unset_child();
        page_ = std::make_unique<ExtensionPage>(popup->webView.get());
        content_.set_child(*page_);
    } else if (!hasPage && page_) {
        removePrompt();
        content_.unset_child();
        page_.reset();
    }
    if (page_) page_->setSize(popup->width, popup->height);
    showPrompt(request);
    if (popover_.get_visible()) {
        // A menu button lays out only its own popover; this one is placed anew so a new size shows,
        // inside the window at its new width.
        placeInsideWindow(popover_);
        popover_.present();
        return;
    }
    popover_.popup();
    // Keys go to the page, as in any popup, or to the question.
    if (page_) {
        gtk_widget_grab_focus(GTK_WIDGET(popup->webView.get()));
    } else if (prompt_) {
        prompt_->allowButton().grab_focus();
    }
}

void ExtensionPanelAnchor::showPrompt(const ExtensionPermissionRequest* request) {
    if (!request) {
        removePrompt();
        return;
    }
    const bool overPage = page_ != nullptr;
    if (prompt_ && prompt_->request().id == request->id && promptOverPage_ == overPage) return;
    removePrompt();
    std::optional<std::string> name;
    if (std::optional<Extension> extension = extensions_.browser().extension(request->extensionID))
        name = extension->name;
    WebExtensions* extensions = &extensions_;
    prompt_ = std::make_unique<ExtensionPermissionPrompt>(name, *request, [extensions, request = *request](bool allow) {
        ExtensionPermissionPrompt::record(extensions->browser(), *extensions, request, allow);
    });
    prompt_->setOverPage(overPage);
    promptOverPage_ = overPage;
    if (overPage) {
        content_.add_overlay(*prompt_);
        // The question is never cut to the size of a small popup.
        content_.set_measure_overlay(*prompt_, true);
    } else {
        content_.set_child(*prompt_);
    }
}

// The prompt may be taking itself away from inside its own button's click,
// so the widget goes only once that handler has returned.
void ExtensionPanelAnchor::removePrompt() {
    if (!prompt_) return;
    if (promptOverPage_) {
        content_.remove_overlay(*prompt_);
    } else if (content_.get_child() == prompt_.get()) {
        content_.unset_child();
    }
    std::shared_ptr<ExtensionPermissionPrompt> gone(std::move(prompt_));
    Glib::signal_idle().connect_once([gone] {});
}

// Only the user's dismissal of the popup this anchor shows closes it.
void ExtensionPanelAnchor::dismissed() {
    if (closing_ || (!page_ && !prompt_)) return;
    // A question dismissed is finished without an answer: nothing is recorded.
    if (prompt_) {
        const ExtensionPermissionRequest request = prompt_->request();
        extensions_.finish(request);
    }
    const std::optional<ExtensionPopup>& popup = extensions_.popup();
    if (page_ && popup && popup->webView.get() == page_->view()) extensions_.closePopup();
}

}  // namespace korvalin
