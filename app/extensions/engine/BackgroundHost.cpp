#include "extensions/engine/BackgroundHost.h"

namespace korvalin {

BackgroundHost::BackgroundHost(const WebViewConfiguration& configuration, WebKitWebContext* processes)
    : view_(WEBKIT_WEB_VIEW(g_object_ref_sink(g_object_new(
          WEBKIT_TYPE_WEB_VIEW, "web-context", processes ? processes : webkit_web_context_get_default(),
          "network-session", configuration.session.get(), "settings", configuration.settings.get(),
          "user-content-manager", configuration.userContent.get(), nullptr)))) {}

BackgroundHost::~BackgroundHost() {
    g_object_unref(view_);
}

void BackgroundHost::load(const std::string& url) { webkit_web_view_load_uri(view_, url.c_str()); }

}  // namespace korvalin
