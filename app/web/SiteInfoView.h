#pragma once

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/dropdown.h>
#include <gtkmm/label.h>

#include <map>
#include <string>

#include "base/URL.h"
#include "base/UUID.h"
#include "common/IdleUpdate.h"
#include "model/SitePermission.h"
#include "model/Tab.h"
#include "store/BrowserField.h"

namespace korvalin {

class Browser;

// Whether the focused tab's connection is secure and the decisions stored for
// its site, each with a drop-down to change it, and "Reset Permissions".
// Redraws whenever the store's site decisions change.
class SiteInfoView : public Gtk::Box {
public:
    SiteInfoView(Browser& browser, const Tab& tab, const std::string& site);

    // The drop-down of a stored decision, for the window's tests.
    Gtk::DropDown* decisionPicker(SitePermission permission) const;
    Gtk::Button& resetButton() { return reset_; }
    bool showsEmptyText() const { return empty_.get_visible(); }

    // The drop-down's choices, in order; the last one removes the decision.
    static constexpr int allowChoice = 0;
    static constexpr int blockChoice = 1;
    static constexpr int askChoice = 2;

private:
    void storeDidChange(BrowserField field);
    void redraw();

    Browser& browser_;
    UUID tabID_;
    Gtk::Box rows_{Gtk::Orientation::VERTICAL, 6};
    Gtk::Label empty_{"You haven't allowed or blocked anything for this site."};
    Gtk::Box resetRow_{Gtk::Orientation::HORIZONTAL, 0};
    Gtk::Button reset_{"Reset Permissions"};
    std::map<SitePermission, Gtk::DropDown*> pickers_;
    // A picker's own handler changes the store: its row goes a turn later.
    IdleUpdate pendingRedraw_{[this] { redraw(); }};
};

}  // namespace korvalin
