#pragma once

#include <webkit/webkit.h>

#include "common/GObjectRef.h"

namespace korvalin {

// A new settings object with every property and feature of `settings`: a view
// made from another view's settings gets its own, so what is set for one
// view (its scheduling when hidden, its swipes) stays with that view.
GObjectRef<WebKitSettings> copiedSettings(WebKitSettings* settings);

}  // namespace korvalin
