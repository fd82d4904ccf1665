#pragma once

#include <giomm/simpleactiongroup.h>
#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/label.h>

#include <memory>

#include "model/Tab.h"
#include "sidebar/ContextMenu.h"

namespace korvalin {

class FaviconLoader;
class FaviconView;
class SplitRow;
class ReminderBell;

// One member tab inside a split row: click shows it, its menu adds the
// member's reminder to the split's entries.
class SplitMember : public Gtk::Box {
public:
    SplitMember(SplitRow& row, Tab tab, std::shared_ptr<FaviconLoader> favicons);
    ~SplitMember() override;

    void update(const Tab& tab);

private:
    SplitRow& row_;
    Tab tab_;
    FaviconView* favicon_;
    Gtk::Label title_;
    ReminderBell* bell_;
    ContextMenu menu_;
    Glib::RefPtr<Gio::SimpleActionGroup> memberActions_;
};

}  // namespace korvalin
