#pragma once

#include <giomm/simpleactiongroup.h>
#include <gtkmm/label.h>
#include <gtkmm/widget.h>

#include <functional>

#include "base/UUID.h"
#include "model/Space.h"
#include "sidebar/ContextMenu.h"
#include "sidebar/SpaceIconFace.h"

namespace korvalin {

// One Space in the switcher: its emoji or initial on its colour when active.
// A click shows the Space, its menu edits or deletes it, and a sidebar item
// dropped on it moves into it. It narrows from 26 to 14 wide when room runs short.
class SpaceIcon : public Gtk::Widget {
public:
    static constexpr int minimumWidth = 14;
    static constexpr int naturalWidth = 26;
    static constexpr int height = 24;

    struct Actions {
        std::function<void()> show;
        std::function<void()> edit;
        std::function<void()> remove;
        std::function<void(const UUID& itemID)> drop;
    };

    explicit SpaceIcon(Actions actions);
    ~SpaceIcon() override;

    // Shows the Space at `position` of the list; `canDelete` enables "Delete Space…".
    void update(const Space& space, std::size_t position, bool isActive, bool canDelete);
    const SpaceIconFace& face() const { return face_; }
    bool isActive() const { return isActive_; }
    ContextMenu& contextMenu() { return menu_; }

protected:
    void measure_vfunc(Gtk::Orientation orientation, int forSize, int& minimum, int& natural, int& minimumBaseline,
                       int& naturalBaseline) const override;
    void size_allocate_vfunc(int width, int height, int baseline) override;

private:
    Actions actions_;
    Gtk::Label label_;
    SpaceIconFace face_;
    bool isActive_ = false;
    Glib::RefPtr<Gio::SimpleActionGroup> menuActions_;
    ContextMenu menu_;
};

}  // namespace korvalin
