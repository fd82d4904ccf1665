/*
 * Draws an extension's icon with its badge laid over it. The constructor sets up the two widgets
 * and the badge's placement once; show() then only changes their content and may be called again
 * with each new appearance.
 */
#include "extensionviews/ExtensionIcon.h"

#include <gdkmm/paintable.h>

#include <algorithm>

namespace korvalin {

namespace {
constexpr const char* addOnSymbol = "application-x-addon-symbolic";
}  // namespace

ExtensionIcon::ExtensionIcon() {
    image_.set_pixel_size(16);
    image_.set_size_request(16, 16);
    set_child(image_);
    badge_.add_css_class("extension-badge");
    // Clicks on the badge fall through to what lies beneath.
    badge_.set_can_target(false);
    badge_.set_visible(false);
    add_overlay(badge_);
    // Over the bottom-trailing corner, 6 to the right and 4 down, at its natural size.
    signal_get_child_position().connect(
        [this](Gtk::Widget* child, Gdk::Rectangle& allocation) {
            if (child != &badge_) return false;
            int minimum = 0, width = 0, height = 0, ignored = 0;
            badge_.measure(Gtk::Orientation::HORIZONTAL, -1, minimum, width, ignored, ignored);
            badge_.measure(Gtk::Orientation::VERTICAL, -1, minimum, height, ignored, ignored);
            // In a 16 by 16 widget, a badge of 10 by 8 starts at 12, 12 and so reaches 6 past the
            // right edge and 4 past the bottom.
            allocation = Gdk::Rectangle(get_width() - width + 6, get_height() - height + 4, width, height);
            return true;
        },
        false);
}

void ExtensionIcon::show(const std::optional<ExtensionAppearance>& appearance) {
    if (appearance && appearance->icon) {
        // `true` takes a further reference, so the appearance keeps its own.
        image_.set(Glib::wrap(GDK_PAINTABLE(appearance->icon.get()), true));
        image_.remove_css_class("dim-label");
    } else {
        image_.set_from_icon_name(addOnSymbol);
        image_.add_css_class("dim-label");
    }
    // The badge is always opaque: only the image dims.
    image_.set_opacity(appearance && !appearance->isEnabled ? 0.4 : 1.0);
    const bool hasBadge = appearance && !appearance->badge.empty();
    badge_.set_visible(hasBadge);
    badge_.set_text(hasBadge ? appearance->badge : std::string());
}

}  // namespace korvalin
