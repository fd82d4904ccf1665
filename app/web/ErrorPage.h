#pragma once

#include <string>

namespace korvalin {

// The page a tab shows in place of one that could not be loaded: what went
// wrong, the address it was asked for, and a Reload button that asks for that
// address again. It follows the light or dark style of the desktop.
struct ErrorPage {
    enum class Cause {
        // The engine could not load the page; `reason` is its own description.
        failed,
        // An installed extension's rule stopped the request.
        blockedByExtension,
    };

    Cause cause = Cause::failed;
    std::string address;
    std::string reason;

    // The document, with the address and the reason escaped: both come from
    // the page's side and must never become markup.
    std::string html() const;
};

}  // namespace korvalin
