#include "sidebar/SidebarView.h"

#include <gtkmm/label.h>

#include "store/Browser.h"

namespace korvalin {

SidebarView::SidebarView(Browser& browser)
    : Gtk::Box(Gtk::Orientation::VERTICAL), browser_(browser), idle_([this] { reload(); }) {
    add_css_class("korvalin-sidebar");
    list_.add_css_class("navigation-sidebar");
    list_.set_selection_mode(Gtk::SelectionMode::SINGLE);
    list_.signal_row_activated().connect([this](Gtk::ListBoxRow* row) {
        auto index = static_cast<std::size_t>(row->get_index());
        if (index < rowTabs_.size()) browser_.showTab(rowTabs_[index]);
    });
    list_.set_activate_on_single_click(true);
    scroller_.set_child(list_);
    scroller_.set_vexpand(true);
    scroller_.set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::AUTOMATIC);
    append(scroller_);

    storeChanged_ = browser_.changed.connect([this](BrowserField field) {
        if (field == BrowserField::state) idle_.request();
    });
    reload();
}

SidebarView::~SidebarView() {
    storeChanged_.disconnect();
}

void SidebarView::reload() {
    while (Gtk::Widget* row = list_.get_first_child()) list_.remove(*row);
    rowTabs_.clear();
    const Space& space = browser_.activeSpace();
    auto visible = space.visibleItemID;
    for (const ItemList* items : {&space.pinnedItems, &space.unpinnedItems}) {
        for (const SidebarItem& item : *items) {
            auto* label = Gtk::make_managed<Gtk::Label>(item.title());
            label->set_xalign(0);
            label->set_ellipsize(Pango::EllipsizeMode::END);
            list_.append(*label);
            const Split* split = item.asSplit();
            rowTabs_.push_back(split ? split->focusedTabID : item.id());
            if (visible == item.id()) list_.select_row(*list_.get_row_at_index(static_cast<int>(rowTabs_.size() - 1)));
        }
    }
}

}  // namespace korvalin
