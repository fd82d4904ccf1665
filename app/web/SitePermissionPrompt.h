#pragma once

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/label.h>

#include <functional>
#include <string>

#include "model/PermissionDecision.h"
#include "web/SitePermissionRequests.h"

namespace korvalin {

// Asks the user about one pending site-permission request: the site in bold
// and what it wants, "Block" and "Allow". "Allow" is the default, so Return
// allows.
class SitePermissionPrompt : public Gtk::Box {
public:
    using Answer = std::function<void(PermissionDecision)>;

    SitePermissionPrompt(const SitePermissionRequests::Request& request, Answer answer);

    std::string text() const { return text_.get_text(); }
    Gtk::Button& allowButton() { return allow_; }
    Gtk::Button& blockButton() { return block_; }

private:
    void becomeDefault();

    Answer answer_;
    Gtk::Label text_;
    Gtk::Button block_{"Block"};
    Gtk::Button allow_{"Allow"};
};

}  // namespace korvalin
