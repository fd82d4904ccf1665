#pragma once

#include <gtkmm/overlay.h>
#include <gtkmm/popover.h>
#include <gtkmm/widget.h>

#include <functional>
#include <memory>

#include "base/UUID.h"

namespace korvalin {

class ExtensionPage;
class ExtensionPermissionPrompt;
struct ExtensionPermissionRequest;
class WebExtensions;

// A popover below one place of the extensions bar that shows the open
// popup of the extensions anchored there, at the size the manager measured,
// and the first permission question they wait on: over the page when a
// popup is open, alone otherwise. Dismissing the popover closes the popup
// and finishes the question unanswered.
class ExtensionPanelAnchor {
public:
    using IsAnchored = std::function<bool(const UUID& extensionID)>;

    ExtensionPanelAnchor(Gtk::Widget& on, WebExtensions& extensions, IsAnchored isAnchored);
    ~ExtensionPanelAnchor();
    ExtensionPanelAnchor(const ExtensionPanelAnchor&) = delete;
    ExtensionPanelAnchor& operator=(const ExtensionPanelAnchor&) = delete;

    // Shows or hides the popover as the manager's state says.
    void update();

    bool isShown() const { return popover_.get_visible(); }

private:
    void dismissed();
    void followShortcuts();
    void showPrompt(const ExtensionPermissionRequest* request);
    void removePrompt();

    Gtk::Widget& on_;
    WebExtensions& extensions_;
    IsAnchored isAnchored_;
    Gtk::Popover popover_;
    Gtk::Overlay content_;
    std::unique_ptr<ExtensionPage> page_;
    std::unique_ptr<ExtensionPermissionPrompt> prompt_;
    bool promptOverPage_ = false;
    sigc::connection popupChanged_;
    sigc::connection requestsChanged_;
    // Set while this anchor closes the popover itself, which is no dismissal.
    bool closing_ = false;
};

}  // namespace korvalin
