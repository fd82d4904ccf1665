#pragma once

#include <gtkmm/image.h>
#include <gtkmm/label.h>
#include <gtkmm/menubutton.h>
#include <gtkmm/overlay.h>
#include <gtkmm/popover.h>

#include <memory>

#include "common/IdleUpdate.h"
#include "store/BrowserField.h"

namespace korvalin {

class Browser;
class FaviconLoader;
class RemindersView;

// The reminders button of the sidebar's bottom row: a bell, in the Space
// colour while there are reminders, with the count of due ones on a badge; a
// click opens or closes the reminders popover.
class RemindersButton : public Gtk::MenuButton {
public:
    RemindersButton(Browser& browser, std::shared_ptr<FaviconLoader> favicons);
    ~RemindersButton() override;

    // The popover's content while it is open; for tests.
    RemindersView* view() const;
    // The badge's text, empty while none is shown; for tests.
    std::string badgeText() const { return badge_.get_visible() ? std::string(badge_.get_text()) : std::string(); }
    void update();

private:
    Browser& browser_;
    std::shared_ptr<FaviconLoader> favicons_;
    Gtk::Overlay face_;
    Gtk::Image symbol_;
    Gtk::Label badge_;
    // Owned by the button, which lets go of it as it goes.
    Gtk::Popover* popover_;
    sigc::connection storeChanged_;
    IdleUpdate pendingUpdate_{[this] { update(); }};
};

}  // namespace korvalin
