#pragma once

#include <gdk/gdk.h>

#include <string>

#include "common/GObjectRef.h"

namespace korvalin {

// What the extensions bar shows for one extension's action.
struct ExtensionAppearance {
    // The 16-pixel icon; none when the extension has none.
    GObjectRef<GdkTexture> icon;
    std::string label;
    // Empty when there is none.
    std::string badge;
    bool isEnabled = true;

    friend bool operator==(const ExtensionAppearance&, const ExtensionAppearance&) = default;
};

}  // namespace korvalin
