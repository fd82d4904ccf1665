/*
 * Switches a widget's tooltip off while something is open over it, and back on afterwards. For a
 * popover the state is kept as data on its parent widget, the owner: mapping marks the owner
 * quiet, holdTooltipWhileQuiet parks a new text beside that mark, and unmapping clears both and
 * restores the tooltip. A dialog uses no mark: its owner is looked up under the pointer and
 * remembered through a weak pointer.
 */
#include "sidebar/PopoverTooltips.h"

#include <memory>

namespace korvalin {

namespace {

constexpr const char* quietedKey = "korvalin-tooltip-quieted";
constexpr const char* heldTextKey = "korvalin-tooltip-held-text";

}  // namespace

void quietTooltipWhileOpen(Gtk::Popover& popover) {
    popover.signal_map().connect([&popover] {
        Gtk::Widget* owner = popover.get_parent();
        // A tooltip that is off already gets no mark, so closing the popover leaves it off.
        if (!owner || !owner->get_has_tooltip()) return;
        owner->set_has_tooltip(false);
        owner->set_data(quietedKey, owner);
        // Asked again now, the widget under the pointer has nothing to show: the tooltip closes.
        owner->trigger_tooltip_query();
    });
    popover.signal_unmap().connect([&popover] {
        Gtk::Widget* owner = popover.get_parent();
        if (!owner || !owner->get_data(quietedKey)) return;
        owner->set_data(quietedKey, nullptr);
        if (auto* held = static_cast<const char*>(owner->get_data(heldTextKey))) {
            // Copied first, because clearing the data frees the held string.
            const std::string text = held;
            owner->set_data(heldTextKey, nullptr);
            owner->set_tooltip_text(text);
        }
        owner->set_has_tooltip(true);
    });
}

bool holdTooltipWhileQuiet(Gtk::Widget& widget, const std::string& text) {
    if (!widget.get_data(quietedKey)) return false;
    // The widget owns this copy; a second text frees the first, so the last one set wins.
    widget.set_data(heldTextKey, g_strdup(text.c_str()), g_free);
    return true;
}

namespace {

Gtk::Widget* tooltipOwnerUnderPointer(Gtk::Window& window) {
    Glib::RefPtr<Gdk::Surface> surface = window.get_surface();
    Glib::RefPtr<Gdk::Seat> seat = window.get_display()->get_default_seat();
    Glib::RefPtr<Gdk::Device> pointer = seat ? seat->get_pointer() : nullptr;
    double x = 0, y = 0;
    Gdk::ModifierType buttons;
    if (!surface || !pointer || !surface->get_device_position(pointer, x, y, buttons)) return nullptr;
    // The surface may hold a shadow around the window.
    double offsetX = 0, offsetY = 0;
    gtk_native_get_surface_transform(GTK_NATIVE(window.gobj()), &offsetX, &offsetY);
    // Climbs from the innermost widget, as from a button's icon to the button that has the
    // tooltip.
    for (Gtk::Widget* widget = window.pick(x - offsetX, y - offsetY); widget; widget = widget->get_parent())
        if (widget->get_has_tooltip()) return widget;
    return nullptr;
}

}  // namespace

void quietTooltipWhileShown(Gtk::Window& dialog, Gtk::Window& under) {
    Gtk::Widget* owner = tooltipOwnerUnderPointer(under);
    if (!owner) return;
    owner->set_has_tooltip(false);
    owner->trigger_tooltip_query();
    // The owner may go before the dialog does.
    auto held = std::shared_ptr<GtkWidget*>(new GtkWidget*(owner->gobj()), [](GtkWidget** widget) {
        if (*widget) g_object_remove_weak_pointer(G_OBJECT(*widget), reinterpret_cast<gpointer*>(widget));
        delete widget;
    });
    // The pointer turns null when the owner is destroyed. Its address is registered here, so it
    // lives on the heap, shared with the hide handler.
    g_object_add_weak_pointer(G_OBJECT(*held), reinterpret_cast<gpointer*>(held.get()));
    dialog.signal_hide().connect([held] {
        if (*held) gtk_widget_set_has_tooltip(*held, TRUE);
    });
}

}  // namespace korvalin
