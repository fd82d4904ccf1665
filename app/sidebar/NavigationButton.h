#pragma once

#include <gtkmm/button.h>

#include "sidebar/NavigationFace.h"

namespace korvalin {

// An icon button of the top row that runs a window action when clicked. It is
// always enabled; the window decides whether the action can do anything.
class NavigationButton : public Gtk::Button {
public:
    explicit NavigationButton(NavigationFace face);

    void setFace(NavigationFace face);
    const NavigationFace& face() const { return face_; }

private:
    NavigationFace face_;
};

}  // namespace korvalin
