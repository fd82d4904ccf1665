/*
 * Builds one reusable row whose widgets, handlers and menu are made once, while set() swaps in the
 * entry and its two callbacks. The buttons and the menu actions read restore_ and remove_ when
 * they fire, so they act on the entry set last. Hover, focus and the window's focus-visible flag
 * all feed showDelete(), which alone decides whether the delete button can be seen and clicked.
 */
#include "sidebar/ArchivedItemRow.h"

#include <giomm/menu.h>
#include <gtkmm/eventcontrollerfocus.h>
#include <gtkmm/window.h>

#include "common/AccessibleText.h"
#include "sidebar/FaviconView.h"
#include "sidebar/RowParts.h"
#include "sidebar/Symbols.h"

namespace korvalin {

ArchivedItemRow::ArchivedItemRow(std::shared_ptr<FaviconLoader> favicons, RelativeDateFormatter dates)
    : Gtk::Box(Gtk::Orientation::HORIZONTAL, 0), favicons_(std::move(favicons)), dates_(std::move(dates)) {
    add_css_class("archived-item-row");
    auto* text = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 1);
    text->set_hexpand(true);
    for (Gtk::Label* label : {&title_, &address_}) {
        label->set_xalign(0);
        label->set_ellipsize(Pango::EllipsizeMode::END);
        label->set_single_line_mode(true);
        // Ellipsized to the popover's width instead of widening it.
        label->set_max_width_chars(1);
        text->append(*label);
    }
    address_.add_css_class("caption");
    address_.add_css_class("dim-label");
    age_.add_css_class("caption");
    age_.add_css_class("dim-label");

    auto* label = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
    label->append(faviconBox_);
    label->append(*text);
    label->append(age_);
    restoreButton_.set_child(*label);
    restoreButton_.set_has_frame(false);
    restoreButton_.set_hexpand(true);
    restoreButton_.add_css_class("archived-item-restore");
    restoreButton_.signal_clicked().connect([this] {
        // Until the first set() there is no callback, and calling an empty std::function would
        // throw.
        if (restore_) restore_();
    });

    deleteButton_ = makeRowButton(symbols::close, "Delete from Archive", [this] {
        if (remove_) remove_();
    });
    deleteButton_->set_margin_end(8);
    append(restoreButton_);
    append(*deleteButton_);
    // This must come after deleteButton_ is assigned: showDelete() uses that pointer, which has no
    // value before.
    showDelete();
    trackHover(*this, [this](bool entered) {
        hovered_ = entered;
        showDelete();
    });
    // The controller reports focus entering or leaving the row as a whole, so moving between its
    // two buttons keeps holdsFocus_ true.
    auto focus = Gtk::EventControllerFocus::create();
    focus->signal_enter().connect([this] {
        holdsFocus_ = true;
        showDelete();
    });
    focus->signal_leave().connect([this] {
        holdsFocus_ = false;
        showDelete();
    });
    add_controller(focus);
    // The keyboard shows itself through the window's focus rings: a row focused
    // as the popover opens from a click keeps its delete button hidden.
    signal_map().connect([this] {
        // The window is known only once the row is inside one, so the flag is watched from map to
        // unmap. Dropping the old connection first keeps a row that is mapped again, perhaps in
        // another window, from listening twice.
        focusVisible_.disconnect();
        if (auto* window = dynamic_cast<Gtk::Window*>(get_root()))
            focusVisible_ = window->property_focus_visible().signal_changed().connect([this] { showDelete(); });
        showDelete();
    });
    signal_unmap().connect([this] { focusVisible_.disconnect(); });

    auto actions = Gio::SimpleActionGroup::create();
    actions->add_action("restore", [this] {
        if (restore_) restore_();
    });
    actions->add_action("delete", [this] {
        if (remove_) remove_();
    });
    // The group's name is the prefix the menu uses: "archived.restore" finds the action "restore"
    // added above.
    insert_action_group("archived", actions);
    menu_.attach(*this, [] {
        auto menu = Gio::Menu::create();
        menu->append("Restore", "archived.restore");
        menu->append("Delete from Archive", "archived.delete");
        return menu;
    });
}

ArchivedItemRow::~ArchivedItemRow() {
    // The signal belongs to the window, which can outlive the row, and its handler captures this.
    focusVisible_.disconnect();
}

void ArchivedItemRow::set(const ArchivedItem& archived, std::function<void()> restore, std::function<void()> remove) {
    restore_ = std::move(restore);
    remove_ = std::move(remove);
    while (Gtk::Widget* child = faviconBox_.get_first_child()) faviconBox_.remove(*child);
    // Each tab gives one icon, so an entry with two tabs shows two, side by side.
    for (const Tab& tab : archived.item.tabs())
        faviconBox_.append(*Gtk::make_managed<FaviconView>(favicons_, tab.faviconURL));
    std::string title = archived.item.title();
    // Page titles and addresses are shown as plain text, never as markup.
    title_.set_text(title);
    address_.set_text(archived.item.compactURL());
    // The age is worked out here only; it stands still until the next set().
    age_.set_text(dates_.string(archived.archivedAt));
    restoreButton_.set_tooltip_text("Restore " + title);
    setAccessibleLabel(restoreButton_, title);
    setAccessibleLabel(*this, title);
    // Reads the address and age back from their labels, so both must be set by now.
    setAccessibleDescription(restoreButton_, listOfStates({address_.get_text(), age_.get_text()}));
}

void ArchivedItemRow::showDelete() {
    if (hovered_)
        add_css_class("hovered");
    else
        remove_css_class("hovered");
    // Hidden, it lets clicks through to the row.
    auto* window = dynamic_cast<Gtk::Window*>(get_root());
    // The pointer is enough by itself; focus counts only while the window shows focus rings. Focus
    // after a mouse click gives false, and the same focus after a Tab press gives true.
    const bool shown = hovered_ || (holdsFocus_ && window && window->get_focus_visible());
    // Opacity, unlike visibility, keeps the button's space and lets the keyboard still reach it,
    // so the text does not shift when it appears.
    deleteButton_->set_opacity(shown ? 1 : 0);
    deleteButton_->set_can_target(shown);
}

}  // namespace korvalin
