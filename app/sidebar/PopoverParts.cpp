/*
 * Provides helpers for building popover content: sizing, a heading, a placeholder text and the
 * initial keyboard focus.
 */
#include "sidebar/PopoverParts.h"

#include <glibmm/main.h>
#include <gtkmm/root.h>
#include <sigc++/adaptors/track_obj.h>

namespace korvalin {

void setUpPopoverContent(Gtk::Box& content, int width) {
    constexpr int inset = 12;
    content.set_margin(inset);
    // Margins lie outside the requested size: a width of 300 requests 276, and 12 on each side
    // brings it back to 300.
    content.set_size_request(width - 2 * inset, -1);
}

// The label is managed, so the container it is added to takes ownership.
Gtk::Label* makePopoverHeading(const std::string& text) {
    auto* heading = Gtk::make_managed<Gtk::Label>(text);
    heading->add_css_class("heading");
    heading->set_hexpand(true);
    heading->set_xalign(0);
    return heading;
}

void setUpEmptyText(Gtk::Label& label, const std::string& text) {
    label.set_text(text);
    label.add_css_class("dim-label");
    label.set_wrap(true);
    label.set_justify(Gtk::Justification::CENTER);
    label.set_size_request(-1, 60);
}

void focusFirstEntryOnOpen(Gtk::Widget& content, Gtk::Widget& entries) {
    // Both widgets are captured by reference, so entries must live as long as content can be
    // mapped.
    content.signal_map().connect([&content, &entries] {
        auto focusFirst = [&content, &entries] {
            Gtk::Root* root = content.get_root();
            Gtk::Widget* focus = root ? root->get_focus() : nullptr;
            // The second run may come after the popover has closed or the user has moved within
            // the entries; neither should be disturbed.
            if (!content.get_mapped() || (focus && focus->is_ancestor(entries))) return;
            entries.child_focus(Gtk::DirectionType::TAB_FORWARD);
        };
        focusFirst();
        // A list makes its rows at its first layout: they are there by the next idle turn.
        Glib::signal_idle().connect_once(sigc::track_object(focusFirst, content));
    });
}

}  // namespace korvalin
