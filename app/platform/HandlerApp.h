#pragma once

#include <string>

namespace korvalin {

// An application the desktop knows, as far as the browser shows or compares it.
struct HandlerApp {
    // The desktop file id ("io.korvalin.Browser.desktop"); empty when the
    // application has none.
    std::string id;
    std::string displayName;
    // The application's icon as the desktop serialises it; empty when it has none.
    std::string icon;

    friend bool operator==(const HandlerApp&, const HandlerApp&) = default;
};

}  // namespace korvalin
