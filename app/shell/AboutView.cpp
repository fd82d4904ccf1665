/*
 * Builds the About window from the app's icon, name and version, and adds a scrolling list of
 * notes when it is given a section. The section comes from releaseNotesSection(), which reads the
 * built-in resource and can be called before there is a window. AboutText cuts the section's body
 * into lines, and notes() turns each into a widget by its kind.
 */
#include "shell/AboutView.h"

#include <gtkmm/box.h>
#include <gtkmm/headerbar.h>
#include <gtkmm/image.h>
#include <gtkmm/label.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/separator.h>
#include <gtkmm/shortcutcontroller.h>
#include <pangomm/attrlist.h>

#include "common/AppPaths.h"
#include "common/AppResources.h"
#include "shell/AboutText.h"

namespace korvalin {

namespace {

// Makes the wrapping, selectable label that the heading and all lines of the notes share. It is
// managed, so the container it is put in owns it.
Gtk::Label* label(const std::string& text) {
    auto* label = Gtk::make_managed<Gtk::Label>(text);
    label->set_selectable(true);
    label->set_wrap(true);
    label->set_xalign(0);
    // Selectable labels take the focus first and would show all selected.
    label->set_focus_on_click(false);
    return label;
}

Gtk::Widget* notes(const ReleaseNotes::Section& section) {
    auto* rows = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 6);
    rows->set_margin(20);
    Gtk::Label* heading = label(section.heading);
    heading->add_css_class("heading");
    rows->append(*heading);
    // A body of "### New", "- Tabs", an empty line and "Fixed" gives a bold "New", a bullet "Tabs"
    // and a plain "Fixed"; the empty line leaves no row.
    for (const AboutText::Line& line : AboutText::lines(section.body)) {
        switch (line.kind) {
            case AboutText::Line::Kind::bold: {
                Gtk::Label* bold = label(line.text);
                Pango::AttrList attributes;
                // The weight is set as an attribute rather than by markup, so characters such as &
                // and < in the notes show as they are.
                auto weight = Pango::Attribute::create_attr_weight(Pango::Weight::BOLD);
                attributes.insert(weight);
                bold->set_attributes(attributes);
                bold->set_margin_top(8);
                rows->append(*bold);
                break;
            }
            case AboutText::Line::Kind::bullet: {
                auto* row = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 6);
                row->set_valign(Gtk::Align::BASELINE);
                auto* bullet = Gtk::make_managed<Gtk::Label>("•");
                // The shared baseline keeps the bullet level with the first line of a text that
                // wraps.
                bullet->set_valign(Gtk::Align::BASELINE);
                Gtk::Label* text = label(line.text);
                text->set_valign(Gtk::Align::BASELINE);
                // The text takes the width the bullet leaves, and wraps within it.
                text->set_hexpand(true);
                row->append(*bullet);
                row->append(*text);
                rows->append(*row);
                break;
            }
            case AboutText::Line::Kind::plain:
                rows->append(*label(line.text));
                break;
        }
    }
    return rows;
}

}  // namespace

std::optional<ReleaseNotes::Section> AboutView::releaseNotesSection() {
    // The lookup hands over a reference, which is given back below once parsing is done; data
    // points into these bytes until then.
    GBytes* bytes =
        g_resource_lookup_data(AppResources::get(), AppResources::releaseNotes, G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr);
    // A missing resource is no error: the window then shows its header alone.
    if (!bytes) return std::nullopt;
    gsize size = 0;
    const char* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
    std::optional<ReleaseNotes::Section> section =
        g_utf8_validate(data, static_cast<gssize>(size), nullptr)
            ? ReleaseNotes::parse(std::string_view(data, size)).section(KORVALIN_VERSION)
            : std::nullopt;
    g_bytes_unref(bytes);
    return section;
}

AboutView::AboutView(std::optional<ReleaseNotes::Section> section) : section_(std::move(section)) {
    set_title("About Korvalin");
    set_titlebar(*Gtk::make_managed<Gtk::HeaderBar>());
    set_resizable(false);
    // Closing keeps the window and its content for the next showing.
    set_hide_on_close(true);
    // The window can't be resized by the user, so its size is chosen by whether there are notes to
    // hold.
    if (section_) {
        set_default_size(460, 600);
    } else {
        set_default_size(360, 200);
    }

    auto* body = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 0);
    auto* header = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 4);
    header->set_margin_top(8);
    header->set_margin_bottom(20);
    header->set_halign(Gtk::Align::CENTER);
    auto* icon = Gtk::make_managed<Gtk::Image>();
    icon->set_from_icon_name(AppPaths::applicationID);
    icon->set_pixel_size(96);
    auto* name = Gtk::make_managed<Gtk::Label>("Korvalin");
    name->add_css_class("title-2");
    auto* version = Gtk::make_managed<Gtk::Label>(AboutText::versionLine(KORVALIN_VERSION, KORVALIN_BUILD));
    version->set_selectable(true);
    version->set_focus_on_click(false);
    version->add_css_class("dim-label");
    header->append(*icon);
    header->append(*name);
    header->append(*version);
    body->append(*header);
    if (section_) {
        body->append(*Gtk::make_managed<Gtk::Separator>());
        auto* scroller = Gtk::make_managed<Gtk::ScrolledWindow>();
        // No sideways scrolling, so long lines wrap to the window's width; the vertical scrollbar
        // is there even for short notes.
        scroller->set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::ALWAYS);
        scroller->set_vexpand(true);
        scroller->set_child(*notes(*section_));
        body->append(*scroller);
    }
    set_child(*body);
    // Shown without a focused text, which would show all of it selected.
    signal_show().connect([this] { unset_focus(); }, true);
    // Escape closes it, as it closes Settings.
    auto keys = Gtk::ShortcutController::create();
    // The window's own close action takes the same way as the close button, so with hide-on-close
    // set above Escape hides the window too.
    keys->add_shortcut(Gtk::Shortcut::create(Gtk::KeyvalTrigger::create(GDK_KEY_Escape),
                                             Gtk::NamedAction::create("window.close")));
    add_controller(keys);
}

}  // namespace korvalin
