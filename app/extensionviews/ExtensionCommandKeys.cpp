/*
 * Builds the key controller that offers key presses to the extensions' commands before the focused
 * widget sees them.
 */
#include "extensionviews/ExtensionCommandKeys.h"

#include "common/MainMenu.h"
#include "extensions/WebExtensions.h"

namespace korvalin {

Glib::RefPtr<Gtk::EventControllerKey> makeExtensionCommandKeys(WebExtensions& extensions) {
    auto keys = Gtk::EventControllerKey::create();
    keys->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
    // The handler holds a plain pointer to its controller; a RefPtr would keep the controller
    // alive through itself. `extensions` must outlive it.
    keys->signal_key_pressed().connect(
        [&extensions, keys = keys.get()](guint keyval, guint, Gdk::ModifierType state) {
            GdkEvent* event = gtk_event_controller_get_current_event(GTK_EVENT_CONTROLLER(keys->gobj()));
            if (event && MainMenu::hasShortcut(event)) return false;
            // Drops states such as Caps Lock, which would otherwise spoil the match.
            auto modifiers = static_cast<GdkModifierType>(static_cast<guint>(state) &
                                                          gtk_accelerator_get_default_mod_mask());
            return extensions.performCommand(keyval, modifiers);
        },
        false);
    return keys;
}

}  // namespace korvalin
