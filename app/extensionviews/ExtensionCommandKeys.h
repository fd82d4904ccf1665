#pragma once

#include <gtkmm/eventcontrollerkey.h>

namespace korvalin {

class WebExtensions;

// A capture-phase key controller that runs the extension command bound to a
// pressed key. Keys of the main menu pass on to their items.
Glib::RefPtr<Gtk::EventControllerKey> makeExtensionCommandKeys(WebExtensions& extensions);

}  // namespace korvalin
