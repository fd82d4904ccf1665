#pragma once

#include <gtk/gtk.h>
#include <webkit/webkit.h>

namespace korvalin {

// Asks how to print `page` in a print dialog of its own, modal for `parent`,
// and prints it once the user confirms. Returns at once; the dialog and the
// page are kept until the dialog is answered, however it closes.
void presentPagePrintDialog(WebKitWebView* page, GtkWindow* parent);

}  // namespace korvalin
