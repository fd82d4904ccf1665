/*
 * Lays out the pinned extensions as icon buttons before a menu button and keeps them in step with
 * the store and the extension manager. Signals from both, and changes of width, ask pendingUpdate_
 * for an update. update() then measures how many icons fit, sorts the Profile's extensions into
 * shown ones and hidden_, and refreshes the icons, the menu button's popup anchor and an open
 * menu, in that order. The buttons belong to their Icon objects, not to the row, so a button
 * leaves icons_ before its Icon is destroyed.
 */
#include "extensionviews/ExtensionsBar.h"

#include <gtkmm/window.h>

#include <algorithm>

#include "common/AccessibleText.h"
#include "common/ModalAlert.h"
#include "extensions/WebExtensions.h"
#include "extensionviews/ExtensionIcon.h"
#include "extensionviews/ExtensionPanelAnchor.h"
#include "extensionviews/ExtensionsMenu.h"
#include "sidebar/NavigationFace.h"
#include "sidebar/PopoverPlacement.h"
#include "sidebar/PopoverTooltips.h"
#include "store/Browser.h"

namespace korvalin {

namespace {
constexpr const char* addOnSymbol = "application-x-addon-symbolic";
}  // namespace

// One icon button with the anchor of its extension's popups.
struct ExtensionsBar::Icon {
    Icon(ExtensionsBar& bar, const UUID& id) {
        button.set_has_frame(false);
        button.set_size_request(26, 24);
        button.add_css_class("extension-icon-button");
        button.set_child(face);
        face.set_halign(Gtk::Align::CENTER);
        face.set_valign(Gtk::Align::CENTER);
        button.signal_clicked().connect([&bar, id] { bar.extensions_.performAction(id); });
        anchor = std::make_unique<ExtensionPanelAnchor>(button, bar.extensions_,
                                                        [id](const UUID& extension) { return extension == id; });
    }
    // The anchor holds a popover placed on the button, so it goes first. The face is a plain
    // member, not a managed widget, so the button lets go of it before either is destroyed.
    ~Icon() {
        anchor.reset();
        button.unset_child();
    }
    Gtk::Button button;
    ExtensionIcon face;
    std::unique_ptr<ExtensionPanelAnchor> anchor;
};

ExtensionsBar::ExtensionsBar(Browser& browser, WebExtensions& extensions, Room room)
    : Gtk::Box(Gtk::Orientation::HORIZONTAL, 2), browser_(browser), extensions_(extensions), room_(std::move(room)) {
    add_css_class("extensions-bar");
    set_valign(Gtk::Align::CENTER);
    filler_.set_hexpand(true);
    filler_.set_can_target(false);
    filler_.set_content_height(1);
    // The filler takes up the slack, so a resize here means the room may have changed. An update
    // is requested just when the count of icons would differ, and it is left to pendingUpdate_
    // instead of rearranging children inside the resize signal.
    filler_.signal_resize().connect([this](int, int) {
        if (capacity() != lastCapacity_) pendingUpdate_.request();
    });
    append(filler_);
    append(icons_);

    menuButton_.set_has_frame(false);
    menuButton_.set_always_show_arrow(false);
    menuButton_.set_size_request(22, 24);
    menuButton_.set_icon_name(addOnSymbol);
    menuButton_.add_css_class("dim-label");
    setHelpAndLabel(menuButton_, "Extensions");
    menuPopover_ = Gtk::make_managed<Gtk::Popover>();
    menuPopover_->set_position(Gtk::PositionType::BOTTOM);
    menuButton_.set_popover(*menuPopover_);
    quietTooltipWhileOpen(*menuPopover_);
    keepInsideWindow(*menuPopover_);
    // Runs each time the menu is about to open, so the menu starts from the current state. The new
    // child replaces the managed menu of the last opening.
    menuButton_.set_create_popup_func([this] {
        menuPopover_->set_child(*Gtk::make_managed<ExtensionsMenu>(
            browser_, extensions_, [this] { menuPopover_->popdown(); },
            [this](const Extension& extension) { confirmRemoval(extension); }));
    });
    append(menuButton_);
    // The test reads hidden_ at the time of the call, so the anchor follows whatever the last
    // update() put there.
    menuAnchor_ = std::make_unique<ExtensionPanelAnchor>(
        menuButton_, extensions_, [this](const UUID& extension) { return hidden_.count(extension) > 0; });

    connections_.push_back(browser_.changed.connect([this](BrowserField field) {
        if (field == BrowserField::state || field == BrowserField::extensions || field == BrowserField::profiles)
            pendingUpdate_.request();
    }));
    connections_.push_back(extensions_.contextsChanged().connect([this] { pendingUpdate_.request(); }));
    connections_.push_back(extensions_.actionsChanged().connect([this] { pendingUpdate_.request(); }));
    update();
}

// Updates are cut off first, since they would touch the anchors and icons torn down below. The
// menu's anchor then goes while its button still exists, and the buttons leave the row before
// clear() destroys them.
ExtensionsBar::~ExtensionsBar() {
    for (auto& connection : connections_) connection.disconnect();
    pendingUpdate_.cancel();
    menuAnchor_.reset();
    for (auto& [id, icon] : iconsByID_) icons_.remove(icon->button);
    iconsByID_.clear();
}

// Pinned extensions get icons in the store's order until the capacity is used up. With A, B and C
// pinned, D unpinned and a capacity of 2, A and B are shown while C and D land in hidden_ and have
// their popups below the menu button.
void ExtensionsBar::update() {
    pendingUpdate_.cancel();
    lastCapacity_ = capacity();
    std::vector<Extension> installed = browser_.extensions(browser_.activeSpace().profileID);
    std::vector<Extension> shown;
    hidden_.clear();
    for (const Extension& extension : installed) {
        if (extension.isPinned && static_cast<int>(shown.size()) < lastCapacity_) {
            shown.push_back(extension);
        } else {
            hidden_.insert(extension.id);
        }
    }
    // An extension that lost its icon is in hidden_ by now, so the menu's anchor can take over its
    // popup once the icon's own anchor is gone.
    updateIcons(shown);
    menuAnchor_->update();
    // A closed menu is skipped because opening it builds a new one.
    if (auto* menu = this->menu(); menu && menuPopover_->get_visible()) menu->update();
}

// Icons are kept while their extension stays shown, and the row is only
// rearranged when the order changes: an open popup stays put.
void ExtensionsBar::updateIcons(const std::vector<Extension>& shown) {
    std::vector<UUID> ids;
    for (const Extension& extension : shown) ids.push_back(extension.id);
    // The comparison uses the order on screen, as the map is sorted by ID and can't tell that two
    // icons changed places.
    if (ids != shownIDs()) {
        std::map<UUID, std::unique_ptr<Icon>> kept;
        for (const UUID& id : ids) {
            auto found = iconsByID_.find(id);
            kept[id] = found != iconsByID_.end() ? std::move(found->second) : std::make_unique<Icon>(*this, id);
        }
        // Icons moved into kept left null pointers behind, so what remains here is no longer
        // shown. For a change from A, B to B, C, that is A.
        for (auto& [id, icon] : iconsByID_)
            if (icon) icons_.remove(icon->button);
        iconsByID_ = std::move(kept);
        for (const UUID& id : ids) {
            Gtk::Button& button = iconsByID_[id]->button;
            // A widget with a parent can't be appended, so a kept button is taken out first.
            // Appending in turn gives the row the order of ids.
            if (button.get_parent()) icons_.remove(button);
            icons_.append(button);
        }
    }
    for (const Extension& extension : shown) {
        Icon& icon = *iconsByID_[extension.id];
        std::optional<ExtensionAppearance> appearance = extensions_.appearance(extension.id);
        icon.face.show(appearance);
        // The action's label even when empty; the name only without an action.
        icon.button.set_tooltip_text(appearance ? appearance->label : extension.name);
        // A reader needs a name even where the help text is empty.
        setAccessibleLabel(icon.button, appearance && !appearance->label.empty() ? appearance->label : extension.name);
        icon.anchor->update();
    }
}

void ExtensionsBar::confirmRemoval(const Extension& extension) {
    menuPopover_->popdown();
    auto* window = dynamic_cast<Gtk::Window*>(get_root());
    AlertText alert{"Remove “" + extension.name + "”?", "Its settings and data are deleted.", {"Remove", "Cancel"}, 0};
    const UUID id = extension.id;
    WebExtensions* extensions = &extensions_;
    // The manager outlives the window's views; the removal is not waited for.
    presentAlert(alert, window, [extensions, id](int answer) {
        if (answer == 0) extensions->removeExtension(id);
    });
}

// Without a Room function nothing fits and every extension goes to the menu. As an example, take a
// room of 200, a menu button of 22, icons of 26 and both spacings 2: the icons may use 200 - 22 -
// 4 + 2 = 176, at 28 a slot. Six slots take 168, a seventh would need 196.
int ExtensionsBar::capacity() {
    if (!room_) return 0;
    auto naturalWidth = [](Gtk::Widget& widget) {
        int minimum = 0, natural = 0, ignored = 0;
        widget.measure(Gtk::Orientation::HORIZONTAL, -1, minimum, natural, ignored, ignored);
        return natural;
    };
    // An icon is as wide as the menu button until one is shown to measure.
    const int icon = iconsByID_.empty() ? naturalWidth(menuButton_) : naturalWidth(iconsByID_.begin()->second->button);
    // The filler, the icons and the menu button stand apart by the bar's spacing;
    // n icons take n slots of an icon and its spacing, less one spacing.
    return extensionsBarCapacity(room_() - naturalWidth(menuButton_) - 2 * get_spacing() + icons_.get_spacing(),
                                 icon + icons_.get_spacing());
}

// Walks the row's children, because iconsByID_ doesn't hold their order, and finds each child's ID
// by the address of its button.
std::vector<UUID> ExtensionsBar::shownIDs() const {
    std::vector<UUID> ids;
    for (Gtk::Widget* child = const_cast<Gtk::Box&>(icons_).get_first_child(); child; child = child->get_next_sibling())
        for (const auto& [id, icon] : iconsByID_)
            if (&icon->button == child) ids.push_back(id);
    return ids;
}

std::string ExtensionsBar::badgeText(const UUID& of) const {
    auto found = iconsByID_.find(of);
    return found == iconsByID_.end() ? std::string() : found->second->face.badgeText();
}

// The pointer is good until an update drops the icon; null means the extension has no icon now.
Gtk::Button* ExtensionsBar::iconButton(const UUID& of) const {
    auto found = iconsByID_.find(of);
    return found == iconsByID_.end() ? nullptr : &found->second->button;
}

// Null until the menu has been opened once, as the popover has no child before that.
ExtensionsMenu* ExtensionsBar::menu() const {
    return dynamic_cast<ExtensionsMenu*>(menuPopover_->get_child());
}

}  // namespace korvalin
