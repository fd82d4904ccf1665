#pragma once

#include <gtk/gtk.h>

namespace korvalin {

// A popover whose owner gives the keys a place of its own as it closes (a row's
// menu after one of its entries ran gives them to the item acted on); the
// window then leaves them there instead of giving them back to the page. The
// mark holds for the popover's next closing only.
void markKeysPlacedByOwner(GtkWidget* popover);
void clearKeysPlacedByOwner(GtkWidget* popover);
// Whether the mark is set, clearing it.
bool takeKeysPlacedByOwner(GtkWidget* popover);

}  // namespace korvalin
