#pragma once

#include <webkit/webkit.h>

namespace korvalin {

// Names a page's view after its page, as a screen reader tells the Tab stop it
// lands on: the title, or the address while the page has none. Follows the
// page for as long as the view lives; asking again for the same view does nothing.
void nameAfterItsPage(WebKitWebView* view);

}  // namespace korvalin
