#include "sidebar/SpaceIcon.h"

#include <giomm/menu.h>
#include <giomm/simpleaction.h>
#include <gtkmm/gestureclick.h>

#include <algorithm>

#include "common/AccessibleText.h"
#include "sidebar/ItemDrop.h"
#include "sidebar/RowParts.h"
#include "sidebar/SidebarStyle.h"
#include "sidebar/TooltipText.h"

namespace korvalin {

SpaceIcon::SpaceIcon(Actions actions)
    : actions_(std::move(actions)), menuActions_(Gio::SimpleActionGroup::create()) {
    add_css_class("space-icon");
    // A click switches to the Space: a button, named after it, pressed while its Space is shown.
    setAccessibleRole(*this, GTK_ACCESSIBLE_ROLE_BUTTON);
    set_overflow(Gtk::Overflow::HIDDEN);
    // Of its own size, not its text's: a plain widget, which lays out its label itself.
    set_valign(Gtk::Align::CENTER);
    label_.set_parent(*this);
    // The toolkit disposes a managed icon before its destructor runs; a plain
    // widget lets go of none of its children itself, its menu's popover included.
    signal_destroy().connect([this] {
        if (label_.get_parent()) label_.unparent();
        menu_.detach();
    });

    auto click = Gtk::GestureClick::create();
    click->set_button(GDK_BUTTON_PRIMARY);
    click->signal_released().connect([this](int presses, double, double) {
        if (presses == 1 && actions_.show) actions_.show();
    });
    add_controller(click);
    activateFromKeyboard(*this, [this] {
        if (actions_.show) actions_.show();
    });
    trackHover(*this, [this](bool hovered) { setStyleClass(*this, "hovered", hovered); });
    attachItemDropDestination(
        *this,
        [this](const UUID& id) {
            if (actions_.drop) actions_.drop(id);
        },
        [this](bool targeted) { setStyleClass(*this, "drop-target", targeted); });

    menuActions_->add_action("edit", [this] {
        if (actions_.edit) actions_.edit();
    });
    menuActions_->add_action("delete", [this] {
        if (actions_.remove) actions_.remove();
    });
    insert_action_group("space", menuActions_);
    menu_.attach(*this, [] {
        auto menu = Gio::Menu::create();
        auto editing = Gio::Menu::create();
        editing->append("Edit Space…", "space.edit");
        auto deleting = Gio::Menu::create();
        deleting->append("Delete Space…", "space.delete");
        menu->append_section(editing);
        menu->append_section(deleting);
        return menu;
    });
}

SpaceIcon::~SpaceIcon() {
    if (label_.get_parent()) label_.unparent();
}

void SpaceIcon::update(const Space& space, std::size_t position, bool isActive, bool canDelete) {
    face_ = SpaceIconFace::of(space, position);
    isActive_ = isActive;
    label_.set_text(face_.text);
    setTooltipText(*this, face_.tooltip);
    setAccessibleLabel(*this, space.name);
    setAccessiblePressed(*this, isActive);
    setStyleClass(label_, "space-initial", !face_.isEmoji);
    setStyleClass(label_, "dim-label", !isActive);
    setStyleClass(*this, "active", isActive);
    setSpaceColorClass(*this, space.color);
    auto remove = std::dynamic_pointer_cast<Gio::SimpleAction>(menuActions_->lookup_action("delete"));
    if (remove) remove->set_enabled(canDelete);
}

void SpaceIcon::measure_vfunc(Gtk::Orientation orientation, int, int& minimum, int& natural, int& minimumBaseline,
                              int& naturalBaseline) const {
    int textMinimum = 0, textNatural = 0, ignored = 0;
    label_.measure(orientation, -1, textMinimum, textNatural, ignored, ignored);
    if (orientation == Gtk::Orientation::HORIZONTAL) {
        // Wide text is clipped rather than widening the row.
        minimum = minimumWidth;
        natural = naturalWidth;
    } else {
        minimum = std::max(textMinimum, height);
        natural = std::max(textNatural, height);
    }
    minimumBaseline = naturalBaseline = -1;
}

void SpaceIcon::size_allocate_vfunc(int width, int height, int baseline) {
    // Never below the text's own minimum: a narrow icon clips it, centred.
    int textMinimum = 0, ignored = 0;
    label_.measure(Gtk::Orientation::HORIZONTAL, -1, textMinimum, ignored, ignored, ignored);
    int textWidth = std::max(width, textMinimum);
    label_.size_allocate(Gtk::Allocation((width - textWidth) / 2, 0, textWidth, height), baseline);
}

}  // namespace korvalin
