#pragma once

#include <dlfcn.h>
#include <gdk/x11/gdkx.h>
#include <gtk/gtk.h>

#include <cstdio>
#include <string>

#include "gui/MainLoop.h"
#include "gui/PageScript.h"

namespace korvalin::guitest {

// Moves the pointer to the point (x, y) of `widget` through the X server, as
// a mouse would; answers false when the widget is not on screen.
inline bool movePointerTo(GtkWidget* widget, double x, double y) {
    GtkNative* native = gtk_widget_get_native(widget);
    GdkSurface* surface = native ? gtk_native_get_surface(native) : nullptr;
    if (!surface) return false;
    graphene_point_t point = GRAPHENE_POINT_INIT(static_cast<float>(x), static_cast<float>(y)), inNative;
    if (!gtk_widget_compute_point(widget, GTK_WIDGET(native), &point, &inNative)) return false;
    double offsetX = 0, offsetY = 0;
    gtk_native_get_surface_transform(native, &offsetX, &offsetY);
    Display* display = gdk_x11_display_get_xdisplay(gtk_widget_get_display(widget));
    XWarpPointer(display, None, gdk_x11_surface_get_xid(surface), 0, 0, 0, 0, static_cast<int>(inNative.x + offsetX),
                 static_cast<int>(inNative.y + offsetY));
    XFlush(display);
    return true;
}

// Clicks `button` (1 left, 3 right) at the point (x, y) of `widget` as a mouse
// would: the pointer is moved there and the button pressed and released
// through the X server's XTEST extension, so the event travels every
// controller on its way. Answers false when the widget is not on screen or a
// call is missing.
inline bool clickAt(GtkWidget* widget, double x, double y, unsigned button = 1) {
    using FakeButton = int (*)(Display*, unsigned int, int, unsigned long);
    static void* xtest = dlopen("libXtst.so.6", RTLD_NOW);
    auto fakeButton = xtest ? reinterpret_cast<FakeButton>(dlsym(xtest, "XTestFakeButtonEvent")) : nullptr;
    if (!fakeButton || !movePointerTo(widget, x, y)) return false;
    Display* display = gdk_x11_display_get_xdisplay(gtk_widget_get_display(widget));
    fakeButton(display, button, True, 0);
    fakeButton(display, button, False, 0);
    XFlush(display);
    return true;
}

// Clicks the middle of the page's element `selector` with the mouse, once
// the view is on screen; false when there is no such element.
inline bool clickElement(WebKitWebView* view, const std::string& selector, unsigned button = 1) {
    auto onScreen = [&] { return gtk_widget_get_mapped(GTK_WIDGET(view)) && gtk_widget_get_width(GTK_WIDGET(view)) > 0; };
    if (!runUntil(onScreen)) return false;
    const std::string where = pageResult(
        view, "const e = document.querySelector('" + selector + "'); if (!e) return 'none';"
              "const r = e.getBoundingClientRect(); return (r.left + r.width / 2) + ' ' + (r.top + r.height / 2);");
    double x = 0, y = 0;
    if (std::sscanf(where.c_str(), "%lf %lf", &x, &y) != 2) return false;
    return clickAt(GTK_WIDGET(view), x, y, button);
}

// The context menu the engine shows for a web view, once it is shown.
inline GtkPopoverMenu* shownContextMenu(GtkWidget* view) {
    for (GtkWidget* child = gtk_widget_get_first_child(view); child; child = gtk_widget_get_next_sibling(child))
        if (GTK_IS_POPOVER_MENU(child) && gtk_widget_get_visible(child) &&
            gtk_popover_menu_get_menu_model(GTK_POPOVER_MENU(child)))
            return GTK_POPOVER_MENU(child);
    return nullptr;
}

namespace detail {
// Calls `each(model, index)` for every item of the menu, sections opened;
// with `submenus`, the items of submenus follow their own.
template <typename Each>
void forEachMenuItem(GMenuModel* model, const Each& each, bool submenus = false) {
    for (int i = 0; i < g_menu_model_get_n_items(model); ++i) {
        if (GMenuModel* section = g_menu_model_get_item_link(model, i, G_MENU_LINK_SECTION)) {
            forEachMenuItem(section, each, submenus);
            g_object_unref(section);
            continue;
        }
        each(model, i);
        if (GMenuModel* submenu = submenus ? g_menu_model_get_item_link(model, i, G_MENU_LINK_SUBMENU) : nullptr) {
            forEachMenuItem(submenu, each, submenus);
            g_object_unref(submenu);
        }
    }
}

inline std::string labelWithoutMnemonic(GMenuModel* model, int index) {
    char* label = nullptr;
    if (!g_menu_model_get_item_attribute(model, index, G_MENU_ATTRIBUTE_LABEL, "s", &label)) return "";
    std::string text;
    for (const char* c = label; *c; ++c)
        if (*c != '_') text += *c;
    g_free(label);
    return text;
}
}  // namespace detail

// The titles of the menu's entries in order, without their mnemonics.
inline std::vector<std::string> menuTitles(GtkPopoverMenu* menu) {
    std::vector<std::string> titles;
    detail::forEachMenuItem(gtk_popover_menu_get_menu_model(menu), [&](GMenuModel* model, int index) {
        titles.push_back(detail::labelWithoutMnemonic(model, index));
    });
    return titles;
}

// Picks the entry titled `title`, in the menu or one of its submenus, as the
// menu does when it is clicked: its action, with its target, is activated
// from the menu, and the menu closes.
inline bool pickMenuItem(GtkPopoverMenu* menu, const std::string& title) {
    bool picked = false;
    detail::forEachMenuItem(gtk_popover_menu_get_menu_model(menu), [&](GMenuModel* model, int index) {
        if (picked || detail::labelWithoutMnemonic(model, index) != title) return;
        char* action = nullptr;
        if (!g_menu_model_get_item_attribute(model, index, G_MENU_ATTRIBUTE_ACTION, "s", &action)) return;
        GVariant* target = g_menu_model_get_item_attribute_value(model, index, G_MENU_ATTRIBUTE_TARGET, nullptr);
        picked = gtk_widget_activate_action_variant(GTK_WIDGET(menu), action, target);
        if (target) g_variant_unref(target);
        g_free(action);
    }, true);
    if (picked) gtk_popover_popdown(GTK_POPOVER(menu));
    return picked;
}

}  // namespace korvalin::guitest
