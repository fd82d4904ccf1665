#include "sidebar/PopoverParts.h"

namespace korvalin {

void setUpPopoverContent(Gtk::Box& content, int width) {
    constexpr int inset = 12;
    content.set_margin(inset);
    content.set_size_request(width - 2 * inset, -1);
}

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

}  // namespace korvalin
