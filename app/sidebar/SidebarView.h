#pragma once

#include <gtkmm/box.h>
#include <gtkmm/listbox.h>
#include <gtkmm/scrolledwindow.h>

#include <vector>

#include "base/UUID.h"
#include "window/IdleUpdate.h"

namespace korvalin {

class Browser;

// The window's sidebar for now: the active Space's items, pinned first, one
// row each; clicking a row shows that item.
class SidebarView : public Gtk::Box {
public:
    explicit SidebarView(Browser& browser);
    ~SidebarView() override;

    // The tab each row shows when clicked, in row order.
    const std::vector<UUID>& rowTabs() const { return rowTabs_; }

private:
    void reload();

    Browser& browser_;
    Gtk::ScrolledWindow scroller_;
    Gtk::ListBox list_;
    std::vector<UUID> rowTabs_;
    IdleUpdate idle_;
    sigc::connection storeChanged_;
};

}  // namespace korvalin
