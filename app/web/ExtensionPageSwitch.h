#pragma once

#include <webkit/webkit.h>

#include <functional>
#include <optional>
#include <string>

#include "base/URL.h"
#include "common/SignalConnection.h"

namespace korvalin {

// A tab's view shows either one extension's own pages, made with that
// extension's configuration, or other pages, made with its Profile's (content
// scripts, network rules, the page bridges). The engine fixes a view's
// configuration when it makes the view, so a tab that moves between the two
// needs a view of the other kind: for a load the browser starts, before it
// starts; for one the page starts, once the answer shows it is the top
// document's (the engine says which frame a navigation is for only then).
// A page cannot take its tab into an extension's pages by itself. Main thread only.
class ExtensionPageSwitch {
public:
    // The base address of the loaded extension whose page an address is, none for other pages.
    using Owner = std::function<std::optional<std::string>(const std::string& address)>;
    // Gives the view's tab a new view of the right kind that loads `url`.
    using Replace = std::function<void(WebKitWebView* view, const URL& url)>;

    ExtensionPageSwitch(Owner owner, Replace replace) : owner_(std::move(owner)), replace_(std::move(replace)) {}

    // Follows a tab's view whose pages are the extension's at `extension`
    // (none: other pages); the caller keeps the handler. Connect it before
    // any other handler of the view's decisions.
    SignalConnection observe(WebKitWebView* view, std::optional<std::string> extension);

private:
    struct Watched;
    bool decide(const Watched& watched, WebKitWebView* view, WebKitPolicyDecision* decision,
                WebKitPolicyDecisionType type);
    bool belongs(const std::optional<std::string>& extension, const char* address) const;

    Owner owner_;
    Replace replace_;
};

}  // namespace korvalin
