#include "sidebar/PopoverTooltips.h"

namespace korvalin {

namespace {

constexpr const char* quietedKey = "korvalin-tooltip-quieted";

}  // namespace

void quietTooltipWhileOpen(Gtk::Popover& popover) {
    popover.signal_map().connect([&popover] {
        Gtk::Widget* owner = popover.get_parent();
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
        owner->set_has_tooltip(true);
    });
}

}  // namespace korvalin
