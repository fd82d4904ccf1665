#include "common/TopDocumentLoad.h"

#include <cstring>

namespace korvalin {

namespace {

constexpr const char* markKey = "korvalin-top-document-load";

}  // namespace

void TopDocumentLoad::start(WebKitWebView* view, const std::string& uri) {
    g_object_set_data_full(G_OBJECT(view), markKey, g_strdup(uri.c_str()), g_free);
    webkit_web_view_load_uri(view, uri.c_str());
}

bool TopDocumentLoad::take(WebKitWebView* view, const char* uri) {
    auto* marked = static_cast<const char*>(g_object_get_data(G_OBJECT(view), markKey));
    if (!marked || !uri) return false;
    // The engine may give the address back in its own normal form (a slash after a bare host).
    bool same = std::strcmp(marked, uri) == 0;
    if (!same) {
        if (GUri* parsed = g_uri_parse(marked, G_URI_FLAGS_SCHEME_NORMALIZE, nullptr)) {
            char* normal = g_uri_to_string(parsed);
            same = std::strcmp(normal, uri) == 0;
            g_free(normal);
            g_uri_unref(parsed);
        }
    }
    if (same) g_object_set_data(G_OBJECT(view), markKey, nullptr);
    return same;
}

}  // namespace korvalin
