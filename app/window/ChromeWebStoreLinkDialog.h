#pragma once

#include <gtk/gtk.h>

#include <string>

#include "common/AlertText.h"
#include "extensions/ChromeWebStore.h"

namespace korvalin {

// "Add from Chrome Web Store": an alert whose field takes a store link or ID,
// "Add" first, then "Cancel".
AlertText chromeWebStoreLinkAlert();

// A store detail-page link whose last path element is an ellipsis.
std::string chromeWebStoreLinkPlaceholder(const ChromeWebStore::Endpoints& endpoints);

// The alert's field. It starts empty and takes the clipboard's text when that
// names a store extension, unless the user has typed meanwhile.
GtkWidget* makeChromeWebStoreLinkField(GdkClipboard* clipboard, const ChromeWebStore::Endpoints& endpoints);

}  // namespace korvalin
