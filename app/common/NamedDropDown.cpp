#include "common/NamedDropDown.h"

#include <gtkmm/box.h>
#include <gtkmm/image.h>
#include <gtkmm/label.h>
#include <gtkmm/listitem.h>
#include <gtkmm/signallistitemfactory.h>
#include <gtkmm/stringobject.h>

#include "common/AccessibleText.h"

namespace korvalin {

namespace {

// `inList`: an entry of the open list, which shows a check beside the chosen entry.
Glib::RefPtr<Gtk::SignalListItemFactory> entryFactory(bool inList) {
    auto factory = Gtk::SignalListItemFactory::create();
    factory->signal_setup().connect([inList](const Glib::RefPtr<Gtk::ListItem>& item) {
        auto* box = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 6);
        auto* text = Gtk::make_managed<Gtk::Label>();
        text->set_xalign(0);
        text->set_hexpand(true);
        box->append(*text);
        if (inList) {
            auto* check = Gtk::make_managed<Gtk::Image>();
            check->set_from_icon_name("object-select-symbolic");
            box->append(*check);
            auto shown = [check, item = item.get()] { check->set_opacity(item->get_selected() ? 1 : 0); };
            item->property_selected().signal_changed().connect(shown);
            shown();
        }
        item->set_child(*box);
    });
    factory->signal_bind().connect([](const Glib::RefPtr<Gtk::ListItem>& item) {
        auto string = std::dynamic_pointer_cast<Gtk::StringObject>(item->get_item());
        Gtk::Widget* box = item->get_child();
        auto* text = box ? dynamic_cast<Gtk::Label*>(box->get_first_child()) : nullptr;
        if (!string || !text) return;
        text->set_text(string->get_string());
        // The list's own cell is what a reader moves to.
        if (Gtk::Widget* cell = box->get_parent()) setAccessibleLabel(*cell, string->get_string());
    });
    return factory;
}

}  // namespace

void nameDropDown(Gtk::DropDown& picker, const std::string& label) {
    setAccessibleLabel(picker, label);
    // The button inside takes the focus, and is not named after the drop-down by itself.
    if (Gtk::Widget* button = picker.get_first_child()) setAccessibleLabel(*button, label);
    picker.set_factory(entryFactory(false));
    picker.set_list_factory(entryFactory(true));
}

}  // namespace korvalin
