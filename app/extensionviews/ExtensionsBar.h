#pragma once

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/drawingarea.h>
#include <gtkmm/menubutton.h>
#include <gtkmm/popover.h>

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "base/UUID.h"
#include "common/IdleUpdate.h"
#include "model/Extension.h"

namespace korvalin {

class Browser;
class ExtensionIcon;
class ExtensionPanelAnchor;
class ExtensionsMenu;
class WebExtensions;

// The extensions' part of the sidebar's top row: the pinned extensions of the
// active Space's Profile as icons, as many as fit, then the button of the
// extensions menu. Popups open below an icon, or below the menu button for
// extensions without one.
class ExtensionsBar : public Gtk::Box {
public:
    // The width the row leaves the bar now; asked again whenever the bar's width changes.
    using Room = std::function<int()>;

    ExtensionsBar(Browser& browser, WebExtensions& extensions, Room room);
    ~ExtensionsBar() override;

    void update();

    // For tests: the extensions shown as icons, in order, and the badge of one.
    std::vector<UUID> shownIDs() const;
    std::string badgeText(const UUID& of) const;
    Gtk::Button* iconButton(const UUID& of) const;
    Gtk::MenuButton& menuButton() { return menuButton_; }
    ExtensionsMenu* menu() const;

private:
    struct Icon;
    void updateIcons(const std::vector<Extension>& shown);
    // How many icons fit beside the menu button in the room the row leaves.
    int capacity();
    void confirmRemoval(const Extension& extension);

    Browser& browser_;
    WebExtensions& extensions_;
    Room room_;
    int lastCapacity_ = -1;
    // Widens with the row, so the bar hears of every change of width.
    Gtk::DrawingArea filler_;
    Gtk::Box icons_{Gtk::Orientation::HORIZONTAL, 2};
    std::map<UUID, std::unique_ptr<Icon>> iconsByID_;
    Gtk::MenuButton menuButton_;
    Gtk::Popover* menuPopover_;
    std::unique_ptr<ExtensionPanelAnchor> menuAnchor_;
    std::set<UUID> hidden_;
    std::vector<sigc::connection> connections_;
    IdleUpdate pendingUpdate_{[this] { update(); }};
};

}  // namespace korvalin
