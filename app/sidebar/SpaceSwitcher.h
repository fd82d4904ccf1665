#pragma once

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/window.h>

#include <functional>
#include <map>
#include <optional>
#include <vector>

#include "base/UUID.h"
#include "common/IdleUpdate.h"
#include "model/Space.h"
#include "store/BrowserField.h"

namespace korvalin {

class Browser;
class SpaceIcon;
class UserDefaults;

// The row of Space icons at the bottom of the sidebar, with the New Space
// button. Icons switch, edit and delete Spaces and take dropped sidebar items;
// a move into a Space of another Profile is confirmed once, and the answer is
// kept in the user's preferences.
class SpaceSwitcher : public Gtk::Box {
public:
    using EditSpace = std::function<void(const std::optional<UUID>& spaceID)>;
    // The preferences to read and keep the answer in; none keeps nothing.
    using Preferences = std::function<UserDefaults*()>;

    SpaceSwitcher(Browser& browser, EditSpace editSpace, Preferences preferences);
    ~SpaceSwitcher() override;

    // The icon of that Space, for the window's tests.
    SpaceIcon* icon(const UUID& spaceID) const;
    Gtk::Button& newSpaceButton() { return newSpace_; }
    void update();

private:
    // A sidebar item dropped on a Space's icon.
    void move(const UUID& itemID, const Space& to);
    void confirmDeletion(const Space& space);
    Gtk::Window* window();

    Browser& browser_;
    EditSpace editSpace_;
    Preferences preferences_;
    Gtk::Box icons_{Gtk::Orientation::HORIZONTAL, 2};
    std::vector<SpaceIcon*> shown_;
    std::map<UUID, SpaceIcon*> iconsByID_;
    Gtk::Button newSpace_;
    sigc::connection storeChanged_;
    IdleUpdate pendingUpdate_{[this] { update(); }};
};

}  // namespace korvalin
