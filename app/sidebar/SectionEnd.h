#pragma once

#include <gtkmm/box.h>
#include <gtkmm/label.h>

#include <functional>

#include "base/UUID.h"
#include "model/SidebarSection.h"

namespace korvalin {

// The drop zone after the last item of a section: an item dropped here goes
// to the end of that section. The pinned one invites pinning while the Space
// has no pinned tabs; the unpinned one is tall, the place to drop to go last.
class SectionEnd : public Gtk::Box {
public:
    SectionEnd(SidebarSection section, std::function<void(const UUID&)> drop);

    void setShowsPinHint(bool shows);
    bool showsPinHint() const { return hint_.get_visible(); }
    SidebarSection section() const { return section_; }

    static constexpr int pinHintHeight = 32;
    static constexpr int pinnedHeight = 8;
    static constexpr int unpinnedHeight = 120;

private:
    SidebarSection section_;
    Gtk::Label hint_{"Drag Tabs here to pin them"};
};

}  // namespace korvalin
