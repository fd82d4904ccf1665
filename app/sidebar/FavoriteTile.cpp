/*
 * Draws one tile from data_ and passes clicks, drops and menu choices to actions_. The constructor
 * builds the widgets and handlers once, and refresh() then copies data_ into them. The favicon
 * reports through imageChanged whether it has an image, which swaps it with the letter. The
 * overlay's position handler places the icon, bell and badge from the layout functions, reading
 * data_ and the badge's size at each allocation.
 */
#include "sidebar/FavoriteTile.h"

#include <gtkmm/gestureclick.h>

#include <algorithm>

#include "base/Clock.h"
#include "base/Graphemes.h"
#include "common/AccessibleText.h"
#include "model/ReminderTimeLeft.h"
#include "sidebar/FaviconView.h"
#include "sidebar/FavoriteTileLayout.h"
#include "sidebar/ItemDrop.h"
#include "sidebar/RowParts.h"
#include "sidebar/SidebarStyle.h"
#include "sidebar/Symbols.h"
#include "sidebar/TooltipText.h"

namespace korvalin {

namespace layout = favoriteTileLayout;

// Glib::ObjectBase is a virtual base, so this most derived class names the GType itself. Apart
// from drop, the actions must be set: they are called without a test, and an empty std::function
// throws.
FavoriteTile::FavoriteTile(FavoriteTileData data, FavoriteTileActions actions,
                           std::shared_ptr<FaviconLoader> favicons)
    : Glib::ObjectBase("KorvalinFavoriteTile"),
      SidebarRowBase(Gtk::Orientation::VERTICAL, 0, std::move(data), std::move(actions)),
      favicon_(Gtk::make_managed<FaviconView>(std::move(favicons), std::nullopt, layout::iconSize)) {
    add_css_class("favorite-tile");
    setAccessibleRole(*this, GTK_ACCESSIBLE_ROLE_TAB);
    set_hexpand(true);
    set_size_request(-1, 40);

    letter_.add_css_class("heading");
    letter_.add_css_class("dim-label");
    iconFrame_.set_size_request(layout::iconSize, layout::iconSize);
    iconFrame_.append(*favicon_);
    iconFrame_.append(letter_);
    letter_.set_hexpand(true);
    favicon_->imageChanged = [this](bool hasImage) { showIcon(hasImage); };

    bell_.set_from_icon_name(symbols::reminder);
    bell_.set_pixel_size(7);
    bell_.set_hexpand(true);
    bell_.set_halign(Gtk::Align::CENTER);
    marker_.append(bell_);
    marker_.add_css_class("favorite-marker");
    badge_.add_css_class("favorite-badge");
    // The overlay spans the tile, so that the icon and its badge are placed in it together.
    iconRoom_.set_size_request(layout::iconSize, layout::iconSize);
    // An overlay asks for the position of its overlay children but not of its main child. The
    // empty iconRoom_ is therefore the main child and only reserves the size, leaving iconFrame_
    // free to be placed.
    icon_.set_child(iconRoom_);
    icon_.add_overlay(iconFrame_);
    for (Gtk::Widget* mark : {static_cast<Gtk::Widget*>(&marker_), static_cast<Gtk::Widget*>(&badge_)}) {
        // Clicks and the menu act under the marks.
        mark->set_can_target(false);
        icon_.add_overlay(*mark);
    }
    // Runs before GTK's own placement, as the false at the end asks; returning true makes the
    // frame given here final.
    icon_.signal_get_child_position().connect(
        [this](Gtk::Widget* child, Gdk::Rectangle& place) {
            int badgeWidth = 0, badgeHeight = 0;
            if (badge_.get_visible()) {
                int minimum, natural, ignored;
                badge_.measure(Gtk::Orientation::HORIZONTAL, -1, minimum, natural, ignored, ignored);
                // A badge is at least 16 wide and high: a natural width of 11 becomes 16, while 23
                // stays. The height is then measured for that width. A hidden badge counts as 0 by
                // 0.
                badgeWidth = std::max(natural, 16);
                badge_.measure(Gtk::Orientation::VERTICAL, badgeWidth, minimum, natural, ignored, ignored);
                badgeHeight = std::max(natural, 16);
            }
            const layout::TilePlaces places =
                layout::places(icon_.get_width(), icon_.get_height(), badgeWidth, badgeHeight);
            layout::Frame frame;
            if (child == &iconFrame_) {
                frame = places.icon;
            } else if (child == &marker_) {
                // The marker's frame is relative to the icon and depends on whether there is an
                // unread count. With the icon at (50, 12), a marker at (10, -2) lands at (60, 10)
                // in the overlay.
                frame = layout::reminderMarker(data_.unreadCount.has_value());
                frame.x += places.icon.x;
                frame.y += places.icon.y;
            } else if (child == &badge_) {
                frame = places.badge;
            } else {
                // Leaves a child not known here to GTK's default placement.
                return false;
            }
            place = Gdk::Rectangle(frame.x, frame.y, frame.width, frame.height);
            return true;
        },
        false);
    icon_.set_halign(Gtk::Align::FILL);
    icon_.set_valign(Gtk::Align::FILL);
    icon_.set_vexpand(true);
    append(icon_);
    // The icon centres itself in the tile without making the tile grow.
    set_vexpand(false);

    onPrimaryClick(*this, [this] { click(); });
    activateFromKeyboard(*this, [this] { click(); });
    trackRowHover();
    // The id is read when the payload is asked for, so a tile given new data drags its present
    // tab.
    attachDragPayload(*this, [this] { return data_.tab.id.string(); });
    attachItemDropDestination(
        *this,
        [this](const UUID& id) {
            if (actions_.drop) actions_.drop(id);
        },
        [this](bool targeted) { setStyleClass(*this, "drop-target", targeted); });

    addMenuAction(RowAction::resetToHome, [this] { actions_.resetToHome(); });
    addMenuAction(RowAction::removeFromFavorites, [this] { actions_.remove(); });
    addMenuAction(RowAction::toggleReminder, [this] { actions_.toggleReminder(); });
    addMenuAction(RowAction::close, [this] { actions_.close(); });
    attachMenu("tile", [this] { return favoriteTileMenu(data_.tab, data_.reminder.has_value()); });
    // A base constructor cannot reach this override, so the first fill happens here, after the
    // widgets and handlers it relies on are set up.
    refresh();
}

FavoriteTile::~FavoriteTile() {
}

void FavoriteTile::showIcon(bool hasImage) {
    // The letter stands in while the favicon loads, and when there is none.
    favicon_->set_visible(hasImage);
    letter_.set_visible(!hasImage);
}

std::optional<std::string> FavoriteTile::badge() const {
    // This is the badge's own flag, not whether the tile is on screen. It also keeps back old
    // text, which refresh() leaves in the label when the count goes away.
    if (!badge_.get_visible()) return std::nullopt;
    return badge_.get_text();
}

void FavoriteTile::refresh() {
    const Tab& tab = data_.tab;
    letter_.set_text(upperCased(firstGrapheme(tab.compactURL())));
    favicon_->setURL(tab.faviconURL);
    // imageChanged fires only on a change, so a new tile that never gets an image would not hear
    // of it; this call sets the letter or icon either way.
    showIcon(favicon_->hasImage());
    setTooltipText(*this, tab.title());

    marker_.set_visible(data_.reminder.has_value());
    // Without a reminder this is false, which also takes "due" off a tile that had it.
    bool isDue = data_.reminder && data_.reminder->isDue;
    setStyleClass(marker_, "due", isDue);
    setSpaceColorClass(marker_, data_.color);
    badge_.set_visible(data_.unreadCount.has_value());
    if (data_.unreadCount) badge_.set_text(layout::badgeText(*data_.unreadCount));
    // The places of the marker and badge come from data_ in the position handler, so a new
    // allocation is asked for even if no widget changed its size.
    icon_.queue_allocate();

    setStyleClass(*this, "visible", data_.isVisible);
    setStyleClass(*this, "hovered", isHovered_);

    setAccessibleLabel(*this, tab.title());
    // A part that does not apply is passed as an empty string; badge text "3" becomes "3 unread".
    // The time left is reckoned at this moment and stays until the next refresh().
    setAccessibleDescription(
        *this, listOfStates({data_.unreadCount ? layout::badgeText(*data_.unreadCount) + " unread" : "",
                             data_.reminder ? "Reminder " + timeLeft(*data_.reminder, systemClock()()) : ""}));
    setAccessibleSelected(*this, data_.isVisible);
}

}  // namespace korvalin
