#pragma once

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <gtkmm/button.h>
#include <gtkmm/label.h>
#include <gtkmm/widget.h>

#include <functional>
#include <string>
#include <vector>

// Finding widgets in a window's tree, for tests that reach views the
// application does not hand out. Every search runs in tree order: a widget
// before its children, children first to last, popovers included.
namespace korvalin::guitest {

// The first widget at or below `root` that `matches`; every other search
// here is built on this one.
inline GtkWidget* findWidget(GtkWidget* root, const std::function<bool(GtkWidget*)>& matches) {
    if (matches(root)) return root;
    for (GtkWidget* child = gtk_widget_get_first_child(root); child; child = gtk_widget_get_next_sibling(child))
        if (GtkWidget* found = findWidget(child, matches)) return found;
    return nullptr;
}

// The first widget of type T at or below `root`.
template <class T>
T* findWidget(Gtk::Widget& root) {
    T* found = nullptr;
    findWidget(root.gobj(),
               [&](GtkWidget* widget) { return (found = dynamic_cast<T*>(Glib::wrap(widget))) != nullptr; });
    return found;
}

// Every widget of type T at or below `root`.
template <class T>
std::vector<T*> findWidgets(Gtk::Widget& root) {
    std::vector<T*> all;
    findWidget(root.gobj(), [&](GtkWidget* widget) {
        if (auto* each = dynamic_cast<T*>(Glib::wrap(widget))) all.push_back(each);
        return false;
    });
    return all;
}

// The first of `parent`'s own children of type T; nothing deeper.
template <class T>
T* childWidget(Gtk::Widget& parent) {
    for (Gtk::Widget* child = parent.get_first_child(); child; child = child->get_next_sibling())
        if (auto* found = dynamic_cast<T*>(child)) return found;
    return nullptr;
}

// The first button at or below `root` whose first label inside reads `text`,
// whatever else the button holds.
inline Gtk::Button* buttonShowing(Gtk::Widget& root, const std::string& text) {
    Gtk::Button* found = nullptr;
    findWidget(root.gobj(), [&](GtkWidget* widget) {
        auto* button = dynamic_cast<Gtk::Button*>(Glib::wrap(widget));
        auto* label = button ? findWidget<Gtk::Label>(*button) : nullptr;
        found = label && label->get_text().raw() == text ? button : nullptr;
        return found != nullptr;
    });
    return found;
}

// The first button at or below `root` whose label property is `label`, as
// written (a mnemonic keeps its underscore).
inline GtkWidget* buttonLabelled(GtkWidget* root, const std::string& label) {
    return findWidget(root, [&](GtkWidget* widget) {
        const char* own = GTK_IS_BUTTON(widget) ? gtk_button_get_label(GTK_BUTTON(widget)) : nullptr;
        return own && label == own;
    });
}

// The border box of `widget` in the coordinates of `in`; empty, with a
// failure, when they share no ancestor.
inline graphene_rect_t boundsIn(GtkWidget* widget, GtkWidget* in) {
    graphene_rect_t bounds = GRAPHENE_RECT_INIT(0, 0, 0, 0);
    if (!gtk_widget_compute_bounds(widget, in, &bounds)) ADD_FAILURE() << "no common ancestor";
    return bounds;
}

// The visible toplevel windows of `type`, in the order GTK keeps them.
inline std::vector<GtkWindow*> shownToplevels(GType type) {
    std::vector<GtkWindow*> shown;
    GListModel* windows = gtk_window_get_toplevels();
    for (guint i = 0; i < g_list_model_get_n_items(windows); ++i) {
        auto* window = static_cast<GtkWindow*>(g_list_model_get_item(windows, i));
        if (G_TYPE_CHECK_INSTANCE_TYPE(window, type) && gtk_widget_get_visible(GTK_WIDGET(window)))
            shown.push_back(window);
        g_object_unref(window);  // the list keeps it
    }
    return shown;
}

}  // namespace korvalin::guitest
