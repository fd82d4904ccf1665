/*
 * Listens to a view's policy decisions and swaps the view when the address to load belongs to the
 * other kind of page. observe() ties each view to the extension it was made for, and decide()
 * compares that with the owner of the address. When they differ, it drops the load and hands the
 * address to replace_, which starts it again in a new view. In all other cases it returns false
 * and leaves the decision to later handlers and the engine.
 */
#include "web/ExtensionPageSwitch.h"

#include "common/TopDocumentLoad.h"
#include "web/NavigationPolicy.h"

namespace korvalin {

// What one connection carries. The signal's closure owns it and deletes it on disconnection, but
// `owner` is a plain pointer, so the switch must outlive every connection it hands out.
struct ExtensionPageSwitch::Watched {
    ExtensionPageSwitch* owner;
    std::optional<std::string> extension;
};

SignalConnection ExtensionPageSwitch::observe(WebKitWebView* view, std::optional<std::string> extension) {
    return SignalConnection(
        view, g_signal_connect_data(
                  view, "decide-policy",
                  G_CALLBACK(+[](WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                 gpointer data) -> gboolean {
                      auto* watched = static_cast<Watched*>(data);
                      return watched->owner->decide(*watched, view, decision, type);
                  }),
                  new Watched{this, std::move(extension)},
                  [](gpointer data, GClosure*) { delete static_cast<Watched*>(data); }, GConnectFlags(0)));
}

// Two absent values are equal, so an ordinary address belongs in an ordinary view. A null address
// is looked up as "".
bool ExtensionPageSwitch::belongs(const std::optional<std::string>& extension, const char* address) const {
    return owner_(address ? address : "") == extension;
}

bool ExtensionPageSwitch::decide(const Watched& watched, WebKitWebView* view, WebKitPolicyDecision* decision,
                                 WebKitPolicyDecisionType type) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
        WebKitNavigationAction* action =
            webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        WebKitURIRequest* request = webkit_navigation_action_get_request(action);
        const char* address = request ? webkit_uri_request_get_uri(request) : nullptr;
        // Only a load the browser started is known to be the top document's here.
        if (!TopDocumentLoad::take(view, address) || belongs(watched.extension, address)) return false;
        std::optional<URL> url = URL::parse(address);
        if (!url) return false;
        // Answered before replace_ runs, since the view may be on its way out afterwards.
        // Returning true then stops the handlers connected later.
        webkit_policy_decision_ignore(decision);
        replace_(view, *url);
        return true;
    }
    // Views of ordinary pages stop here, so a load that such a page starts itself is never moved
    // into an extension's view.
    if (type != WEBKIT_POLICY_DECISION_TYPE_RESPONSE || !watched.extension) return false;
    // A page of the extension that leaves its pages, by a link or a script.
    auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
    // Subframes and images also bring responses, and one from another site must not replace the
    // whole tab.
    if (!webkit_response_policy_decision_is_main_frame_main_resource(response)) return false;
    WebKitURIRequest* request = webkit_response_policy_decision_get_request(response);
    const char* address = request ? webkit_uri_request_get_uri(request) : nullptr;
    if (belongs(watched.extension, address)) return false;
    // A download stays one, whichever view asked for it.
    if (shouldDownload(response)) return false;
    std::optional<URL> url = URL::parse(address ? address : "");
    if (!url) return false;
    webkit_policy_decision_ignore(decision);
    replace_(view, *url);
    return true;
}

}  // namespace korvalin
