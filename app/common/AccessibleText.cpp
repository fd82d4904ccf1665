/*
 * Passes names, descriptions and states of widgets on to GTK's accessibility layer, sending only
 * what differs from the last call. Most setters first ask changes(), which keeps the last text on
 * the widget itself under a key of its own, so no table outside the widgets has to be kept in step
 * with them. Help texts feed both the tooltip and, with a trailing shortcut cut off, the name.
 */
#include "common/AccessibleText.h"

#include <gtk/gtk.h>

namespace korvalin {

namespace {

// The last words given, so that an unchanged refresh sends nothing.
bool changes(Gtk::Widget& widget, const char* key, const std::string& text) {
    // The quark keeps the pointer instead of a copy, so `key` must be a string that lives as long
    // as the program, such as a literal.
    const auto quark = g_quark_from_static_string(key);
    const auto* last = static_cast<const std::string*>(g_object_get_qdata(G_OBJECT(widget.gobj()), quark));
    // Nothing is stored before the first call, so even an empty first text counts as a change.
    if (last && *last == text) return false;
    // The widget owns this copy: GLib runs the deleter when a new text replaces it or the widget
    // is finalized.
    g_object_set_qdata_full(G_OBJECT(widget.gobj()), quark, new std::string(text),
                            [](gpointer text) { delete static_cast<std::string*>(text); });
    return true;
}

}  // namespace

void setAccessibleLabel(Gtk::Widget& widget, const std::string& label) {
    if (!changes(widget, "korvalin-accessible-label", label)) return;
    gtk_accessible_update_property(GTK_ACCESSIBLE(widget.gobj()), GTK_ACCESSIBLE_PROPERTY_LABEL, label.c_str(), -1);
}

std::string accessibleLabel(Gtk::Widget& widget) {
    // The key must stay the same as in setAccessibleLabel, or this finds nothing.
    const auto* label = static_cast<const std::string*>(
        g_object_get_qdata(G_OBJECT(widget.gobj()), g_quark_from_static_string("korvalin-accessible-label")));
    return label ? *label : std::string();
}

void setAccessibleDescription(Gtk::Widget& widget, const std::string& description) {
    if (!changes(widget, "korvalin-accessible-description", description)) return;
    gtk_accessible_update_property(GTK_ACCESSIBLE(widget.gobj()), GTK_ACCESSIBLE_PROPERTY_DESCRIPTION,
                                   description.c_str(), -1);
}

void setAccessibleRole(Gtk::Widget& widget, GtkAccessibleRole role) {
    g_object_set(widget.gobj(), "accessible-role", role, nullptr);
}

void setAccessibleSelected(Gtk::Widget& widget, bool selected) {
    if (!changes(widget, "korvalin-accessible-selected", selected ? "1" : "0")) return;
    gtk_accessible_update_state(GTK_ACCESSIBLE(widget.gobj()), GTK_ACCESSIBLE_STATE_SELECTED, selected, -1);
}

void setAccessiblePressed(Gtk::Widget& widget, bool pressed) {
    if (!changes(widget, "korvalin-accessible-pressed", pressed ? "1" : "0")) return;
    // GTK takes pressed and checked as tristates, unlike selected, which is a plain boolean.
    gtk_accessible_update_state(GTK_ACCESSIBLE(widget.gobj()), GTK_ACCESSIBLE_STATE_PRESSED,
                                pressed ? GTK_ACCESSIBLE_TRISTATE_TRUE : GTK_ACCESSIBLE_TRISTATE_FALSE, -1);
}

void setAccessibleChecked(Gtk::Widget& widget, bool checked) {
    if (!changes(widget, "korvalin-accessible-checked", checked ? "1" : "0")) return;
    gtk_accessible_update_state(GTK_ACCESSIBLE(widget.gobj()), GTK_ACCESSIBLE_STATE_CHECKED,
                                checked ? GTK_ACCESSIBLE_TRISTATE_TRUE : GTK_ACCESSIBLE_TRISTATE_FALSE, -1);
}

std::string listOfStates(const std::vector<std::string>& states) {
    std::string list;
    for (const std::string& state : states) {
        if (state.empty()) continue;
        if (!list.empty()) list += ", ";
        list += state;
    }
    return list;
}

std::string labelOfHelp(const std::string& help) {
    // A shortcut as the menus write it: "(F10)", "(Ctrl+T)", "(Shift+Ctrl+G)".
    if (help.size() < 4 || help.back() != ')') return help;
    // The last " (" is taken, so earlier parentheses stay in the name.
    const auto open = help.rfind(" (");
    if (open == std::string::npos) return help;
    // For "Back (Ctrl+[)" the size is 13 and `open` is 4, so 6 characters from index 6 give
    // "Ctrl+[".
    const std::string keys = help.substr(open + 2, help.size() - open - 3);
    // "F10" passes by its digit and "Ctrl+T" by its plus; "Fast" or "in new window" fails, and the
    // whole help text is kept.
    const bool isShortcut =
        keys.find(' ') == std::string::npos &&
        (keys.find('+') != std::string::npos || (keys.size() >= 2 && keys[0] == 'F' && g_ascii_isdigit(keys[1])));
    return isShortcut ? help.substr(0, open) : help;
}

void setHelpAndLabel(Gtk::Widget& widget, const std::string& help) {
    if (widget.get_tooltip_text().raw() != help) widget.set_tooltip_text(help);
    setAccessibleLabel(widget, labelOfHelp(help));
}

}  // namespace korvalin
