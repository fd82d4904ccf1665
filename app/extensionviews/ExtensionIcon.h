#pragma once

#include <gtkmm/image.h>
#include <gtkmm/label.h>
#include <gtkmm/overlay.h>

#include <optional>

#include "extensions/ExtensionAppearance.h"

namespace korvalin {

// An extension's action as the bar and the menu draw it: its 16-pixel icon
// or the add-on symbol, dimmed while disabled, with the badge text on a gray
// capsule overhanging the bottom-trailing corner.
class ExtensionIcon : public Gtk::Overlay {
public:
    ExtensionIcon();
    void show(const std::optional<ExtensionAppearance>& appearance);

    // The badge's text, empty while none is shown; for tests.
    std::string badgeText() const { return badge_.get_visible() ? std::string(badge_.get_text()) : std::string(); }

private:
    Gtk::Image image_;
    Gtk::Label badge_;
};

}  // namespace korvalin
