#include "sidebar/SidebarList.h"

#include <gtkmm/noselection.h>
#include <gtkmm/signallistitemfactory.h>

#include <algorithm>

#include "sidebar/SidebarCell.h"

namespace korvalin {

// The list model's item: a place in the list, showing whatever line stands
// there now. Places are kept across updates so that the list keeps its cells
// and only binds them again, instead of making cells for new items.
class SidebarList::Line : public Glib::Object {
public:
    static Glib::RefPtr<Line> create(const SidebarEntry& entry) {
        return Glib::make_refptr_for_instance<Line>(new Line(entry));
    }
    SidebarEntry entry;
    // Taken out of the list: its cell may still be bound until the list lets go of it.
    bool isGone = false;

protected:
    explicit Line(const SidebarEntry& entry) : Glib::ObjectBase(typeid(Line)), entry(entry) {}
};

SidebarList::SidebarList(Bind bind) : bind_(std::move(bind)), model_(Gio::ListStore<Line>::create()) {
    auto factory = Gtk::SignalListItemFactory::create();
    factory->signal_setup().connect([](const Glib::RefPtr<Gtk::ListItem>& item) {
        item->set_activatable(false);
        item->set_selectable(false);
        item->set_child(*Gtk::make_managed<SidebarCell>());
    });
    factory->signal_bind().connect([this](const Glib::RefPtr<Gtk::ListItem>& item) {
        auto line = std::dynamic_pointer_cast<Line>(item->get_item());
        auto* cell = dynamic_cast<SidebarCell*>(item->get_child());
        if (!line || !cell) return;
        // Clicks go to the rows; the list's own row takes no focus from the page.
        if (Gtk::Widget* holder = cell->get_parent()) {
            holder->set_focusable(false);
            holder->set_focus_on_click(false);
        }
        bound_[cell] = line.get();
        bind_(*cell, line->entry);
    });
    factory->signal_unbind().connect([this](const Glib::RefPtr<Gtk::ListItem>& item) {
        auto* cell = dynamic_cast<SidebarCell*>(item->get_child());
        if (!cell) return;
        bound_.erase(cell);
        // A part must be free to show in another cell; rows stay to be reused.
        if (cell->child() && !cell->holdsRow()) cell->setChild(nullptr);
    });
    factory->signal_teardown().connect([this](const Glib::RefPtr<Gtk::ListItem>& item) {
        if (auto* cell = dynamic_cast<SidebarCell*>(item->get_child())) bound_.erase(cell);
    });
    set_factory(factory);
    set_model(Gtk::NoSelection::create(model_));
    add_css_class("sidebar-list");
}

void SidebarList::setEntries(std::vector<SidebarEntry> entries) {
    if (entries != entries_) {
        entries_ = std::move(entries);
        // Before its first layout the list makes a row for each of its first
        // two hundred lines; it gets a screenful first and the rest once shown.
        std::size_t lines = entries_.size();
        if (!get_mapped() && lines > firstLines) {
            lines = firstLines;
            if (!rest_.connected())
                rest_ = signal_map().connect([this] {
                    rest_.disconnect();
                    rest_ = Glib::signal_idle().connect(
                        [this] {
                            showLines(entries_.size());
                            return false;
                        },
                        Glib::PRIORITY_LOW);
                });
        }
        showLines(lines);
    }
    // Every cell in view shows what now stands at its place, as the store has it now.
    auto bound = bound_;
    for (auto& [cell, line] : bound)
        if (!line->isGone) bind_(*cell, line->entry);
}

SidebarList::~SidebarList() {
    rest_.disconnect();
}

void SidebarList::showLines(std::size_t count) {
    count = std::min(count, entries_.size());
    std::size_t shown = model_->get_n_items();
    std::size_t kept = std::min(shown, count);
    for (std::size_t n = 0; n < kept; ++n) model_->get_item(n)->entry = entries_[n];
    if (count > shown) {
        std::vector<Glib::RefPtr<Line>> added;
        added.reserve(count - shown);
        for (std::size_t n = shown; n < count; ++n) added.push_back(Line::create(entries_[n]));
        model_->splice(shown, 0, added);
    } else if (count < shown) {
        for (std::size_t n = kept; n < shown; ++n) model_->get_item(n)->isGone = true;
        model_->splice(kept, shown - kept, {});
    }
}

SidebarCell* SidebarList::cell(const UUID& id) const {
    for (const auto& [cell, line] : bound_)
        if (!line->isGone && !line->entry.part && line->entry.id == id) return cell;
    return nullptr;
}

}  // namespace korvalin
