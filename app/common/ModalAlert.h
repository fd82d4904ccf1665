#pragma once

#include <functional>

#include "common/AlertText.h"

typedef struct _AdwMessageDialog AdwMessageDialog;
typedef struct _GtkWidget GtkWidget;

namespace Gtk {
class Window;
}

namespace korvalin {

// Shows the alert modally (transient for `parent` when given) and waits for an
// answer; returns the index of the chosen button, or -1 when it was dismissed.
int runModalAlert(const AlertText& alert, Gtk::Window* parent = nullptr);

// Shows the same alert, modal for `parent`, without waiting: `answered` later
// hears the index of the chosen button, or -1 when it was dismissed. The
// extra child (a field, say) is shown below the text. Returns the dialog,
// which goes once answered or with its parent.
AdwMessageDialog* presentAlert(const AlertText& alert, Gtk::Window* parent, std::function<void(int)> answered,
                               GtkWidget* extraChild = nullptr);

}  // namespace korvalin
