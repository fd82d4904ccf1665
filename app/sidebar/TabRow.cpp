/*
 * Builds the row of one tab once and then repaints it from data_ through refresh(). The
 * constructor creates the child widgets, wires clicks, keys, drag, drop and menu entries to the
 * callbacks in actions_, and ends with a first refresh(). Input never alters data_ here: it goes
 * out through a callback, and what the row shows changes when refresh() runs on new data. The
 * handlers read data_ when they run, so they follow the row's present tab without being connected
 * again.
 */
#include "sidebar/TabRow.h"

#include <gtkmm/gestureclick.h>

#include "common/AccessibleText.h"
#include "sidebar/FaviconView.h"
#include "sidebar/ItemDrop.h"
#include "sidebar/ReminderBell.h"
#include "sidebar/RowParts.h"
#include "sidebar/SidebarStyle.h"
#include "sidebar/Symbols.h"
#include "sidebar/TooltipText.h"

namespace korvalin {

// The base takes over `data` and `actions` before the members are made, so the initialisers below
// must read data_ and actions_, as the parameters are moved from by then. The close button starts
// without a label because refresh() picks one by whether the tab is pinned.
TabRow::TabRow(TabRowData data, TabRowActions actions, std::shared_ptr<FaviconLoader> favicons)
    : Glib::ObjectBase("KorvalinTabRow"),
      SidebarRowBase(Gtk::Orientation::HORIZONTAL, 8, std::move(data), std::move(actions)),
      favicon_(Gtk::make_managed<FaviconView>(std::move(favicons), data_.tab.faviconURL)),
      resetButton_(makeRowButton(symbols::resetToHome, "Reset to Home URL", [this] { actions_.resetToHome(); })),
      bell_(Gtk::make_managed<ReminderBell>([this] { actions_.removeReminder(); })),
      closeButton_(makeRowButton(symbols::close, "", [this] { actions_.close(); })) {
    add_css_class("sidebar-row");
    add_css_class("tab-row");
    // Read as one of the window's tabs, the shown one selected.
    setAccessibleRole(*this, GTK_ACCESSIBLE_ROLE_TAB);
    title_.set_ellipsize(Pango::EllipsizeMode::END);
    title_.set_single_line_mode(true);
    title_.set_xalign(0);
    title_.set_hexpand(true);
    append(*favicon_);
    append(title_);
    append(*resetButton_);
    append(*bell_);
    append(*closeButton_);

    auto click = Gtk::GestureClick::create();
    click->set_button(GDK_BUTTON_PRIMARY);
    click->signal_released().connect([this, click = click.get()](int, double, double) {
        // Claiming the press keeps gestures on the widgets around the row from acting on the same
        // click.
        click->set_state(Gtk::EventSequenceState::CLAIMED);
        // The mask singles out Ctrl, so Ctrl+Shift+click still counts as a click with Ctrl.
        this->click((click->get_current_event_state() & Gdk::ModifierType::CONTROL_MASK) ==
                    Gdk::ModifierType::CONTROL_MASK);
    });
    add_controller(click);
    activateFromKeyboard(*this, [this] { this->click(false); });
    trackRowHover();
    attachDragPayload(*this, [this] { return data_.tab.id.string(); });
    attachRowDropTarget(*this, [this](const UUID& id, RowDropPlace place) {
        // Either drop callback may be left empty, and calling an empty std::function throws, hence
        // the test. The buttons and menu entries call theirs untested, so those must be set.
        const auto& act = place == RowDropPlace::split ? actions_.dropToSplit : actions_.drop;
        if (act) act(id);
    });

    addMenuAction(RowAction::split, [this] { actions_.split(); });
    addMenuAction(RowAction::togglePinned, [this] { actions_.togglePinned(); });
    addMenuAction(RowAction::addToFavorites, [this] { actions_.addToFavorites(); });
    addMenuAction(RowAction::toggleReminder, [this] { actions_.toggleReminder(); });
    addMenuAction(RowAction::resetToHome, [this] { actions_.resetToHome(); });
    addMenuAction(RowAction::close, [this] { actions_.close(); });
    attachMenu("row",
               [this] { return tabRowMenu(data_.tab, data_.splitCount, data_.reminder.has_value(), data_.isPrivate); });
    // Runs last because it touches every child made above.
    refresh();
}

TabRow::~TabRow() {
}

// Sets every changing part in both directions, such as adding or removing "dim-label", because the
// same row is refreshed again with other data and must keep nothing of its former state.
void TabRow::refresh() {
    const Tab& tab = data_.tab;
    favicon_->setURL(tab.faviconURL);
    favicon_->set_opacity(data_.isLoaded ? 1 : 0.5);
    // The same title again would only drop its measured text.
    if (std::string title = tab.title(); title_.get_text().raw() != title) title_.set_text(title);
    if (data_.isLoaded)
        title_.remove_css_class("dim-label");
    else
        title_.add_css_class("dim-label");
    resetButton_->set_visible(tab.isAwayFromHome());
    bell_->set_visible(data_.reminder.has_value());
    if (data_.reminder) bell_->set(*data_.reminder, data_.color);
    showOnHover(*closeButton_, isHovered_);
    // Only the look and the wording depend on pinning. The button calls actions_.close() either
    // way, so whoever supplies that callback decides between unloading and closing.
    setButtonSymbol(*closeButton_, tab.isPinned() ? symbols::unload : symbols::close);
    setTooltipText(*closeButton_, tab.isPinned() ? "Unload Tab (Ctrl+W)" : "Close Tab (Ctrl+W)");
    setAccessibleLabel(*closeButton_, tab.isPinned() ? "Unload Tab" : "Close Tab");
    setAccessibleLabel(*this, tab.title());
    // States that don't apply are passed as empty strings. The bell's text is read only when there
    // is a reminder, after bell_->set() above has given it the current one.
    setAccessibleDescription(*this, listOfStates({tab.isPinned() ? "Pinned" : "", data_.isLoaded ? "" : "Unloaded",
                                                  data_.reminder ? bell_->statusText() : "",
                                                  data_.isPickedForSplit ? "Picked for Split" : ""}));
    setAccessibleSelected(*this, data_.isVisible);
    setRowFill(*this, tabRowFill(data_.isPickedForSplit, data_.isVisible, isHovered_,
                                 data_.reminder && data_.reminder->isDue));
    setSpaceColorClass(*this, data_.color);
}

}  // namespace korvalin
