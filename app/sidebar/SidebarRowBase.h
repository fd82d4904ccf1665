#pragma once

#include <giomm/simpleactiongroup.h>
#include <gtkmm/box.h>

#include <functional>
#include <string>
#include <utility>

#include "common/PopoverKeys.h"
#include "sidebar/ContextMenu.h"
#include "sidebar/RowMenu.h"
#include "sidebar/RowParts.h"

namespace korvalin {

// What the sidebar's rows and tiles share: the data they show, the actions
// their clicks and menu ask for, the hover state and the context menu with its
// action group. `Data` is compared whole and names its item by `itemID()`.
// A row that registers a type name of its own names it in its constructor
// (Glib::ObjectBase is a virtual base, set by the class made).
template <typename Data, typename Actions>
class SidebarRowBase : public Gtk::Box {
public:
    const Data& data() const { return data_; }
    bool isHovered() const { return isHovered_; }

    // Shows the data; equal data changes nothing.
    void update(Data data) {
        if (data == data_) return;
        Data before = std::exchange(data_, std::move(data));
        dataChanged(before);
    }

    // Shows another item, or the same one again: a recycled row takes the item's actions too.
    void bind(Data data, Actions actions) {
        // An open menu would act on the item this row showed before.
        if (data.itemID() != data_.itemID()) menu_.close();
        actions_ = std::move(actions);
        update(std::move(data));
    }

    // What the pointer's entering and leaving the row do.
    void setHovered(bool hovered) {
        isHovered_ = hovered;
        refresh();
    }

protected:
    SidebarRowBase(Gtk::Orientation orientation, int spacing, Data data, Actions actions)
        : Gtk::Box(orientation, spacing),
          data_(std::move(data)),
          actions_(std::move(actions)),
          menuActions_(Gio::SimpleActionGroup::create()) {}

    // Shows data_ and the hover state on the widgets.
    virtual void refresh() = 0;
    // Called once data_ differs from `before`; a row that can keep some of its widgets looks at it.
    virtual void dataChanged(const Data& /*before*/) { refresh(); }

    void trackRowHover() {
        trackHover(*this, [this](bool hovered) { setHovered(hovered); });
    }

    // An action of the row's own group, which its menu entries run. The item
    // acted on takes the keys afterwards, not whatever GTK finds where the menu
    // was; a closed item leaves them to the page.
    void addMenuAction(RowAction action, std::function<void()> run) {
        addRowAction(menuActions_, action, [this, action, run = std::move(run)] {
            if (action != RowAction::close) keysToItemAfterMenu();
            run();
        });
    }

    // Opens the entries `entries` makes at the time on a secondary click. They run
    // in the row's own group `group`; the actions it does not have go on to the
    // enclosing row's "row" group.
    void attachMenu(const std::string& group, std::function<RowMenu()> entries) {
        insert_action_group(group, menuActions_);
        menu_.attach(*this, [this, group, entries = std::move(entries)] {
            return rowMenuModel(entries(), [this, &group](RowAction action) -> std::string {
                return menuActions_->lookup_action(rowActionName(action)) ? group : "row";
            });
        });
    }

    Data data_;
    Actions actions_;
    bool isHovered_ = false;

private:
    // Before the action: the row may stand for another item once it has run.
    void keysToItemAfterMenu() {
        const auto id = Glib::Variant<Glib::ustring>::create(data_.itemID().string());
        if (!activate_action("sidebar.keys-to-item", id)) return;
        // The menu that ran it may be a member's, inside this row.
        markMenus(*this);
    }
    static void markMenus(Gtk::Widget& widget) {
        for (Gtk::Widget* child = widget.get_first_child(); child; child = child->get_next_sibling()) {
            if (GTK_IS_POPOVER(child->gobj())) markKeysPlacedByOwner(GTK_WIDGET(child->gobj()));
            markMenus(*child);
        }
    }

    ContextMenu menu_;
    Glib::RefPtr<Gio::SimpleActionGroup> menuActions_;
};

}  // namespace korvalin
