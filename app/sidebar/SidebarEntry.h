#pragma once

#include <gtkmm/widget.h>

#include "base/UUID.h"
#include "model/SidebarSection.h"

namespace korvalin {

// One line of the sidebar's column: either a part that is always there (the
// Favorites, a section's end, New Tab), or an item of a section, looked up by
// its ID when its row is shown.
struct SidebarEntry {
    Gtk::Widget* part = nullptr;
    SidebarSection section = SidebarSection::unpinned;
    UUID id;

    static SidebarEntry of(Gtk::Widget& part) { return {&part, SidebarSection::unpinned, {}}; }
    static SidebarEntry item(SidebarSection section, const UUID& id) { return {nullptr, section, id}; }

    friend bool operator==(const SidebarEntry&, const SidebarEntry&) = default;
};

}  // namespace korvalin
