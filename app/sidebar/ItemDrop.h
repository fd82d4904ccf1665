#pragma once

#include <gtkmm/widget.h>

#include <functional>
#include <optional>
#include <string_view>

#include "base/UUID.h"
#include "sidebar/RowDropPlace.h"

namespace korvalin {

// The dragged tab or split, when the dropped text is exactly one UUID and nothing else.
std::optional<UUID> droppedItemID(std::string_view text);

// Makes the widget take dropped items: a string that is one UUID goes to
// `perform`; any other text is refused. `isTargeted` hears true while an
// acceptable drag is over the widget and false once it leaves or drops.
void attachItemDropDestination(Gtk::Widget& widget, std::function<void(const UUID&)> perform,
                               std::function<void(bool)> isTargeted = {});

// The tab row's drop target: the pointer's height in the row picks the place,
// drawn on the row while the drag is over it. Any text is taken; only a UUID
// reaches `perform`.
void attachRowDropTarget(Gtk::Widget& row, std::function<void(const UUID&, RowDropPlace)> perform);

}  // namespace korvalin
