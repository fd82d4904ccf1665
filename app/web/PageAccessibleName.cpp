/*
 * Keeps a web view's accessible label in step with its page: one handler follows both the title
 * and the address, and nameAfterItsPage also runs it once for the current state.
 */
#include "web/PageAccessibleName.h"

#include <gtkmm/widget.h>

#include <string>

#include "common/AccessibleText.h"

namespace korvalin {

namespace {

constexpr const char* namedKey = "korvalin-named-after-page";

void pageChanged(GObject* object, GParamSpec*, gpointer) {
    auto* view = WEBKIT_WEB_VIEW(object);
    const char* title = webkit_web_view_get_title(view);
    const char* uri = webkit_web_view_get_uri(view);
    // An empty title counts as none; without an address either, the label is empty.
    std::string name = title && *title ? title : (uri ? uri : "");
    setAccessibleLabel(*Glib::wrap(GTK_WIDGET(view)), name);
}

}  // namespace

void nameAfterItsPage(WebKitWebView* view) {
    // The mark keeps a second call from connecting the handlers twice.
    if (g_object_get_data(G_OBJECT(view), namedKey)) return;
    g_object_set_data(G_OBJECT(view), namedKey, view);
    // Without data of ours: the handlers go with the view.
    g_signal_connect(view, "notify::title", G_CALLBACK(pageChanged), nullptr);
    g_signal_connect(view, "notify::uri", G_CALLBACK(pageChanged), nullptr);
    pageChanged(G_OBJECT(view), nullptr, nullptr);
}

}  // namespace korvalin
