#pragma once

#include <functional>

#include "common/AlertText.h"

namespace Gtk {
class Window;
}

namespace korvalin {

// Shows the alert modally (transient for `parent` when given) and waits for an
// answer; returns the index of the chosen button, or -1 when it was dismissed.
int runModalAlert(const AlertText& alert, Gtk::Window* parent = nullptr);

// Shows the same alert, modal for `parent`, without waiting: `answered` later
// hears the index of the chosen button, or -1 when it was dismissed.
void presentAlert(const AlertText& alert, Gtk::Window* parent, std::function<void(int)> answered);

}  // namespace korvalin
