#pragma once

#include <gtkmm.h>

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "extensions/WebExtensions.h"

namespace korvalin {

class Browser;

// The question an extension asks while it runs: its name, one line per
// warning of what it wants, and "Don't Allow" or "Allow" (the default).
class ExtensionPermissionPrompt : public Gtk::Box {
public:
    // `name` is absent when the store no longer has the extension.
    ExtensionPermissionPrompt(const std::optional<std::string>& name, ExtensionPermissionRequest request,
                              std::function<void(bool allow)> answer);

    // "<b>Name</b> wants to:", the name shown literally whatever it holds.
    static std::string titleMarkup(const std::optional<std::string>& name);
    // "• " and the warning, one line per warning of the permissions.
    static std::vector<std::string> lines(const std::set<Extension::Permission>& permissions);
    // Records the user's answer for the request's permissions, then finishes it.
    static void record(Browser& browser, WebExtensions& extensions, const ExtensionPermissionRequest& request,
                       bool allow);

    // Over a popup's page the prompt lies on a rounded background of its own;
    // alone in the popover it has none.
    void setOverPage(bool overPage);

    const ExtensionPermissionRequest& request() const { return request_; }
    Gtk::Button& allowButton() { return allow_; }
    Gtk::Button& dontAllowButton() { return dontAllow_; }

private:
    void makeDefault();

    Glib::RefPtr<Gtk::CssProvider> style_;
    ExtensionPermissionRequest request_;
    std::function<void(bool)> answer_;
    Gtk::Label title_;
    Gtk::Box lines_{Gtk::Orientation::VERTICAL, 4};
    Gtk::Box buttons_{Gtk::Orientation::HORIZONTAL, 8};
    Gtk::Button dontAllow_{"Don't Allow"};
    Gtk::Button allow_{"Allow"};
};

}  // namespace korvalin
