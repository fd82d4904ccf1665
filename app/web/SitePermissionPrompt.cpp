/*
 * Lays out one permission question and reports the pressed button through the callback given at
 * construction. It neither stores the decision nor closes itself; both are left to the receiver of
 * the callback. The default button is set up each time the widget is mapped, not in the
 * constructor.
 */
#include "web/SitePermissionPrompt.h"

#include <gtkmm/image.h>
#include <gtkmm/popover.h>

#include "web/SitePermissionWording.h"

namespace korvalin {

SitePermissionPrompt::SitePermissionPrompt(const SitePermissionRequests::Request& request, Answer answer)
    : Gtk::Box(Gtk::Orientation::VERTICAL, 12), answer_(std::move(answer)) {
    set_margin(14);
    set_size_request(300, -1);
    add_css_class("site-permission-prompt");

    auto* top = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 10);
    auto* symbol = Gtk::make_managed<Gtk::Image>();
    symbol->set_from_icon_name(promptSymbol(request.permissions));
    symbol->set_pixel_size(22);
    symbol->set_size_request(28, -1);
    symbol->set_valign(Gtk::Align::START);
    symbol->add_css_class("accent");
    text_.set_markup(promptMarkup(request.site, request.permissions));
    text_.set_wrap(true);
    // A long host name has no spaces to break at, so lines may also break inside a word.
    text_.set_wrap_mode(Pango::WrapMode::WORD_CHAR);
    text_.set_xalign(0);
    text_.set_hexpand(true);
    text_.set_max_width_chars(30);
    top->append(*symbol);
    top->append(text_);

    auto* buttons = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
    buttons->set_halign(Gtk::Align::END);
    allow_.add_css_class("suggested-action");
    block_.signal_clicked().connect([this] { answer_(PermissionDecision::block); });
    allow_.signal_clicked().connect([this] { answer_(PermissionDecision::allow); });
    buttons->append(block_);
    buttons->append(allow_);

    append(*top);
    append(*buttons);
    // In the constructor the prompt has no parent yet, so the popover can be looked up only once
    // the prompt is shown.
    signal_map().connect(sigc::mem_fun(*this, &SitePermissionPrompt::becomeDefault));
}

// The popover that shows the prompt activates its default widget on Return;
// "Allow" also takes the focus, since a focused "Block" would take Return.
void SitePermissionPrompt::becomeDefault() {
    // Outside a popover the lookup gives null, and only the focus is moved.
    if (auto* popover = dynamic_cast<Gtk::Popover*>(get_ancestor(GTK_TYPE_POPOVER)))
        popover->set_default_widget(allow_);
    allow_.grab_focus();
}

}  // namespace korvalin
