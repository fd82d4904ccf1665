#pragma once

#include <gtkmm/listview.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/stringlist.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "base/UUID.h"

namespace korvalin {

// A list of rows keyed by ID whose rows are made only as they scroll into
// view and reused for other IDs after, in a scroller that grows with the list
// up to a height and scrolls beyond it. The popovers' lists.
class LazyRowList : public Gtk::ScrolledWindow {
public:
    using Make = std::function<Gtk::Widget*()>;
    using Bind = std::function<void(Gtk::Widget& row, const UUID& id)>;

    // `name` is what a screen reader calls the list.
    LazyRowList(const std::string& name, Make make, Bind bind, int maximumHeight = 420);

    // Shows rows for these IDs in this order; rows already on screen are bound again.
    void setIDs(const std::vector<UUID>& ids);
    // The row made for an ID, while it is on screen.
    Gtk::Widget* row(const UUID& id) const;

private:
    Make make_;
    Bind bind_;
    std::vector<UUID> ids_;
    Glib::RefPtr<Gtk::StringList> model_;
    Gtk::ListView list_;
    std::map<UUID, Gtk::Widget*> bound_;
};

}  // namespace korvalin
