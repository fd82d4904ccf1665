/*
 * Keeps one popover, hung on a widget, in step with the extension popup currently open. The
 * constructor, setAnchored() and the popupChanged signal all lead to update(), which builds,
 * resizes or drops the page. Closings made here set closing_ first, so that dismissed() passes on
 * only the others to closePopup().
 */
#include "extensions/views/ExtensionPanelAnchor.h"

#include "extensions/WebExtensions.h"
#include "extensions/views/ExtensionPage.h"

namespace korvalin {

ExtensionPanelAnchor::ExtensionPanelAnchor(Gtk::Widget& on, WebExtensions& extensions, IsAnchored isAnchored)
    : on_(on), extensions_(extensions), isAnchored_(std::move(isAnchored)) {
    popover_.set_parent(on_);
    popover_.set_position(Gtk::PositionType::BOTTOM);
    popover_.add_css_class("extension-panel");
    popover_.set_child(content_);
    popover_.signal_closed().connect([this] { dismissed(); });
    popupChanged_ = extensions_.popupChanged().connect([this] { update(); });
    update();
}

ExtensionPanelAnchor::~ExtensionPanelAnchor() {
    // No update may arrive during teardown, and the popover, parented by hand in the constructor,
    // must be unparented by hand.
    popupChanged_.disconnect();
    closing_ = true;
    content_.unset_child();
    page_.reset();
    popover_.unparent();
}

void ExtensionPanelAnchor::setAnchored(IsAnchored isAnchored) {
    isAnchored_ = std::move(isAnchored);
    update();
}

void ExtensionPanelAnchor::update() {
    const std::optional<ExtensionPopup>& popup = extensions_.popup();
    const bool shown = popup && isAnchored_(popup->extensionID) && on_.get_mapped();
    if (!shown) {
        if (!page_) return;
        closing_ = true;
        popover_.popdown();
        content_.unset_child();
        page_.reset();
        closing_ = false;
        return;
    }
    // Compared by web view: a popup that only changed its size keeps its page and just gets the
    // new size below.
    if (!page_ || page_->view() != popup->webView.get()) {
        content_.unset_child();
        page_ = std::make_unique<ExtensionPage>(popup->webView.get());
        content_.set_child(*page_);
    }
    page_->setSize(popup->width, popup->height);
    // An open popover isn't popped up again, so a resize doesn't take the keyboard focus anew.
    if (popover_.get_visible()) return;
    popover_.popup();
    // Keys go to the page, as in any popup.
    gtk_widget_grab_focus(GTK_WIDGET(popup->webView.get()));
}

// Only the user's dismissal of the popup this anchor shows closes it.
void ExtensionPanelAnchor::dismissed() {
    if (closing_ || !page_) return;
    const std::optional<ExtensionPopup>& popup = extensions_.popup();
    if (popup && popup->webView.get() == page_->view()) extensions_.closePopup();
}

}  // namespace korvalin
