#include "sidebar/SectionEnd.h"

#include "sidebar/ItemDrop.h"
#include "sidebar/SidebarStyle.h"

namespace korvalin {

SectionEnd::SectionEnd(SidebarSection section, std::function<void(const UUID&)> drop)
    : Gtk::Box(Gtk::Orientation::VERTICAL), section_(section) {
    add_css_class("section-end");
    set_hexpand(true);
    hint_.add_css_class("caption");
    hint_.add_css_class("dim-label");
    hint_.set_justify(Gtk::Justification::CENTER);
    hint_.set_wrap(true);
    hint_.set_vexpand(true);
    hint_.set_valign(Gtk::Align::CENTER);
    hint_.set_halign(Gtk::Align::CENTER);
    append(hint_);
    // The hint centres itself without making the zone grow; the sidebar lets the unpinned end grow.
    set_vexpand(false);
    // The whole zone takes drops, its empty parts included.
    attachItemDropDestination(*this, std::move(drop),
                              [this](bool targeted) { setStyleClass(*this, "drop-target", targeted); });
    setShowsPinHint(false);
}

void SectionEnd::setShowsPinHint(bool shows) {
    hint_.set_visible(shows);
    int height = shows ? pinHintHeight : section_ == SidebarSection::pinned ? pinnedHeight : unpinnedHeight;
    set_size_request(-1, height);
}

}  // namespace korvalin
