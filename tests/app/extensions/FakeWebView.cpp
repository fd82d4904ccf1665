/*
 * Registers a small GObject class at run time and hands out its instances under the WebKitWebView
 * pointer type, so that code which follows a view through its GObject properties can run without a
 * display. The setters go through g_object_set, which calls setProperty and then emits the notify
 * signal, so listeners have run by the time a setter returns. The instances are not web views to
 * the type system, so use them with GObject calls, not with webkit_web_view functions.
 */
#include "app/extensions/FakeWebView.h"

#include <glib-object.h>

namespace korvalin::apptest {

namespace {

// The parent instance has to stay the first member: GObject and the casts here treat both pointers
// as the same address.
struct FakeView {
    GObject parent;
    gchar* uri;
    gchar* title;
    gboolean loading;
    gboolean active;
};

struct FakeViewClass {
    GObjectClass parent;
};

// Starts at 1 because GObject reserves property id 0.
enum { propURI = 1, propTitle, propLoading, propActive };

GType fakeViewType();

void finalize(GObject* object) {
    auto view = reinterpret_cast<FakeView*>(object);
    g_free(view->uri);
    g_free(view->title);
    // Chaining up lets GObject release its own part. The parent is looked up from the instance's
    // class, which holds while no type derives from this one.
    G_OBJECT_CLASS(g_type_class_peek_parent(G_OBJECT_GET_CLASS(object)))->finalize(object);
}

void setProperty(GObject* object, guint id, const GValue* value, GParamSpec*) {
    auto view = reinterpret_cast<FakeView*>(object);
    switch (id) {
        case propURI:
            g_free(view->uri);
            view->uri = g_value_dup_string(value);
            break;
        case propTitle:
            g_free(view->title);
            view->title = g_value_dup_string(value);
            break;
        case propLoading:
            view->loading = g_value_get_boolean(value);
            break;
        case propActive:
            view->active = g_value_get_boolean(value);
            break;
    }
}

void getProperty(GObject* object, guint id, GValue* value, GParamSpec*) {
    auto view = reinterpret_cast<FakeView*>(object);
    switch (id) {
        case propURI:
            g_value_set_string(value, view->uri);
            break;
        case propTitle:
            g_value_set_string(value, view->title);
            break;
        case propLoading:
            g_value_set_boolean(value, view->loading);
            break;
        case propActive:
            g_value_set_boolean(value, view->active);
            break;
    }
}

void classInit(gpointer klass, gpointer) {
    auto object = G_OBJECT_CLASS(klass);
    object->finalize = finalize;
    object->set_property = setProperty;
    object->get_property = getProperty;
    // Without G_PARAM_EXPLICIT_NOTIFY a set emits notify even when the value stays the same.
    g_object_class_install_property(object, propURI, g_param_spec_string("uri", nullptr, nullptr, nullptr, G_PARAM_READWRITE));
    g_object_class_install_property(object, propTitle,
                                    g_param_spec_string("title", nullptr, nullptr, nullptr, G_PARAM_READWRITE));
    g_object_class_install_property(object, propLoading,
                                    g_param_spec_boolean("is-loading", nullptr, nullptr, FALSE, G_PARAM_READWRITE));
    g_object_class_install_property(object, propActive,
                                    g_param_spec_boolean("is-active", nullptr, nullptr, FALSE, G_PARAM_READWRITE));
}

GType fakeViewType() {
    // The static registers the type on the first call; a type name can be registered just once in
    // a process.
    static GType type = g_type_register_static_simple(G_TYPE_OBJECT, "KorvalinTestFakeView", sizeof(FakeViewClass),
                                                      classInit, sizeof(FakeView), nullptr, GTypeFlags(0));
    return type;
}

}  // namespace

WebKitWebView* makeFakeWebView() {
    return reinterpret_cast<WebKitWebView*>(g_object_new(fakeViewType(), nullptr));
}

void setFakeURI(WebKitWebView* view, const std::string& uri) {
    g_object_set(view, "uri", uri.c_str(), nullptr);
}

void setFakeTitle(WebKitWebView* view, const std::string& title) {
    g_object_set(view, "title", title.c_str(), nullptr);
}

void setFakeLoading(WebKitWebView* view, bool loading) {
    g_object_set(view, "is-loading", gboolean(loading), nullptr);
}

}  // namespace korvalin::apptest
