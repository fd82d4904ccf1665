/*
 * Shows a list of IDs through a GTK list view that recycles its row widgets. The IDs live as
 * strings in model_; the factory makes a bare row at setup, fills it for an ID at bind and forgets
 * it at unbind. bound_ maps each bound ID to its widget, which lets setIDs() refresh rows in place
 * and row() find them. The widgets belong to the list items, so the pointers in bound_ hold only
 * between bind and unbind.
 */
#include "sidebar/LazyRowList.h"

#include <gtkmm/noselection.h>
#include <gtkmm/signallistitemfactory.h>
#include <gtkmm/stringobject.h>

#include "common/AccessibleText.h"

namespace korvalin {

namespace {

std::optional<UUID> idOf(const Glib::RefPtr<Gtk::ListItem>& item) {
    auto text = std::dynamic_pointer_cast<Gtk::StringObject>(item->get_item());
    return text ? UUID::parse(text->get_string().raw()) : std::nullopt;
}

}  // namespace

LazyRowList::LazyRowList(const std::string& name, Make make, Bind bind, int maximumHeight)
    : make_(std::move(make)), bind_(std::move(bind)), model_(Gtk::StringList::create({})) {
    auto factory = Gtk::SignalListItemFactory::create();
    factory->signal_setup().connect([this](const Glib::RefPtr<Gtk::ListItem>& item) {
        item->set_activatable(false);
        // make_ must return a widget, as its result is dereferenced unchecked. The row has no ID
        // yet at this point.
        item->set_child(*make_());
    });
    factory->signal_bind().connect([this](const Glib::RefPtr<Gtk::ListItem>& item) {
        auto id = idOf(item);
        if (!id || !item->get_child()) return;
        bind_(*item->get_child(), *id);
        bound_[*id] = item->get_child();
        // The list's own cell takes the keyboard focus; a reader names it as its row.
        if (Gtk::Widget* cell = item->get_child()->get_parent())
            setAccessibleLabel(*cell, accessibleLabel(*item->get_child()));
    });
    factory->signal_unbind().connect([this](const Glib::RefPtr<Gtk::ListItem>& item) {
        auto id = idOf(item);
        // Another widget may have been bound to the same ID before this one is let go, so the
        // entry is erased only if it still points to this row.
        if (id && bound_.contains(*id) && bound_[*id] == item->get_child()) bound_.erase(*id);
    });
    list_.set_factory(factory);
    list_.set_model(Gtk::NoSelection::create(model_));
    list_.add_css_class("lazy-row-list");
    setAccessibleLabel(list_, name);
    set_child(list_);
    set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::AUTOMATIC);
    set_propagate_natural_height(true);
    set_max_content_height(maximumHeight);
}

void LazyRowList::setIDs(const std::vector<UUID>& ids) {
    // With the same IDs in the same order the model stays untouched, which keeps the rows and the
    // scroll position. Only the bound rows are filled again, as their content may have changed;
    // the rest get theirs when bound.
    if (ids == ids_) {
        for (auto& [id, row] : bound_) {
            bind_(*row, id);
            if (Gtk::Widget* cell = row->get_parent()) setAccessibleLabel(*cell, accessibleLabel(*row));
        }
        return;
    }
    ids_ = ids;
    std::vector<Glib::ustring> texts;
    texts.reserve(ids.size());
    for (const UUID& id : ids) texts.emplace_back(id.string());
    // Replaces the whole content in one splice, so the view sees a single change rather than a
    // removal and then an insertion.
    model_->splice(0, model_->get_n_items(), texts);
}

Gtk::Widget* LazyRowList::row(const UUID& id) const {
    auto found = bound_.find(id);
    return found == bound_.end() ? nullptr : found->second;
}

}  // namespace korvalin
