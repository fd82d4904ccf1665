/*
 * Shows a face as icon, tooltip and accessible label, and runs its action on a click. The click
 * handler reads face_ at that moment, so setFace() changes the action without reconnecting.
 */
#include "sidebar/NavigationButton.h"

#include "common/AccessibleText.h"
#include "sidebar/TooltipText.h"

namespace korvalin {

NavigationButton::NavigationButton(NavigationFace face) {
    set_has_frame(false);
    set_size_request(22, 24);
    set_valign(Gtk::Align::CENTER);
    add_css_class("dim-label");
    setFace(std::move(face));
    // An action that no window handles is dropped without a warning.
    signal_clicked().connect([this] { activate_action(face_.action); });
}

void NavigationButton::setFace(NavigationFace face) {
    // An unchanged face leaves icon, tooltip and label alone.
    if (face == face_) return;
    face_ = std::move(face);
    set_icon_name(face_.symbol);
    setTooltipText(*this, face_.help);
    setAccessibleLabel(*this, labelOfHelp(face_.help));
}

}  // namespace korvalin
