/*
 * Builds a panel with a fixed header for the connection and a list of rows that is rebuilt from
 * the store. A choice in a row's drop-down goes to the store, not to the widgets; the store's
 * change signal then requests a deferred redraw, which reads the decisions back. The store
 * therefore stays the one source of what is shown, and a change made elsewhere arrives by the same
 * path.
 */
#include "web/SiteInfoView.h"

#include <gtkmm/image.h>
#include <gtkmm/separator.h>
#include <gtkmm/stringlist.h>

#include "common/NamedDropDown.h"
#include "store/Browser.h"
#include "web/SitePermissionWording.h"

namespace korvalin {

// Keeps only the tab's ID. The lock, title and connection text are taken from `tab` and `site`
// once, and redraw() does not touch them, so they describe the page as it was when the view was
// made.
SiteInfoView::SiteInfoView(Browser& browser, const Tab& tab, const std::string& site)
    : Gtk::Box(Gtk::Orientation::VERTICAL, 10), browser_(browser), tabID_(tab.id) {
    set_margin(14);
    set_size_request(300, -1);
    add_css_class("site-info");

    const bool secure = tab.url.scheme() == "https";
    auto* header = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
    auto* lock = Gtk::make_managed<Gtk::Image>();
    lock->set_from_icon_name(secure ? "channel-secure-symbolic" : "channel-insecure-symbolic");
    lock->add_css_class(secure ? "dim-label" : "warning");
    auto* titles = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 1);
    auto* title = Gtk::make_managed<Gtk::Label>(site);
    title->set_xalign(0);
    title->set_ellipsize(Pango::EllipsizeMode::MIDDLE);
    title->add_css_class("heading");
    auto* connection =
        Gtk::make_managed<Gtk::Label>(secure ? "Connection is secure" : "Connection is not secure");
    connection->set_xalign(0);
    connection->add_css_class("caption");
    connection->add_css_class("dim-label");
    titles->append(*title);
    titles->append(*connection);
    header->append(*lock);
    header->append(*titles);

    empty_.set_xalign(0);
    empty_.set_wrap(true);
    empty_.set_size_request(-1, 36);
    empty_.add_css_class("dim-label");

    // The empty box takes all spare width and so pushes the button to the right edge.
    auto* spacer = Gtk::make_managed<Gtk::Box>();
    spacer->set_hexpand(true);
    reset_.set_tooltip_text("Forget these decisions, so the site asks again");
    reset_.signal_clicked().connect([this] { browser_.resetSitePermissions(tabID_); });
    resetRow_.append(*spacer);
    resetRow_.append(reset_);

    append(*header);
    append(*Gtk::make_managed<Gtk::Separator>());
    append(empty_);
    append(rows_);
    append(resetRow_);
    // mem_fun on a widget is tracked by sigc++, so the connection ends with this view; a lambda
    // capturing `this` would not be.
    browser_.changed.connect(sigc::mem_fun(*this, &SiteInfoView::storeDidChange));
    redraw();
}

void SiteInfoView::storeDidChange(BrowserField field) {
    if (field == BrowserField::sitePermissions || field == BrowserField::state) pendingRedraw_.request();
}

// The pointer is good only until the next redraw(), which destroys the rows. Null means that no
// decision is stored for the permission.
Gtk::DropDown* SiteInfoView::decisionPicker(SitePermission permission) const {
    auto found = pickers_.find(permission);
    return found == pickers_.end() ? nullptr : found->second;
}

void SiteInfoView::redraw() {
    // This pass already shows the current state, so a redraw still waiting would only repeat it.
    pendingRedraw_.cancel();
    while (Gtk::Widget* row = rows_.get_first_child()) rows_.remove(*row);
    // The map holds plain pointers to managed drop-downs that go with their rows, so it has to be
    // emptied along with them.
    pickers_.clear();
    const std::map<SitePermission, PermissionDecision> decisions = browser_.sitePermissions(tabID_);
    // Walks the fixed list rather than the map, so the rows keep that list's order.
    for (SitePermission permission : allSitePermissions) {
        auto decision = decisions.find(permission);
        if (decision == decisions.end()) continue;
        auto* row = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
        auto* symbol = Gtk::make_managed<Gtk::Image>();
        symbol->set_from_icon_name(sitePermissionSymbol(permission));
        auto* name = Gtk::make_managed<Gtk::Label>(sitePermissionName(permission));
        name->set_xalign(0);
        name->set_hexpand(true);
        auto* picker = Gtk::make_managed<Gtk::DropDown>(
            Gtk::StringList::create({"Allow", "Block", "Ask Next Time"}));
        picker->set_tooltip_text(sitePermissionName(permission));
        nameDropDown(*picker, sitePermissionName(permission));
        picker->set_valign(Gtk::Align::CENTER);
        // Set before the handler is connected: showing the stored value changes nothing.
        picker->set_selected(decision->second == PermissionDecision::allow ? allowChoice : blockChoice);
        picker->property_selected().signal_changed().connect([this, permission, picker] {
            // Stays empty for "Ask Next Time", which tells the store to remove the decision; the
            // row then disappears with the redraw that follows.
            std::optional<PermissionDecision> chosen;
            if (picker->get_selected() == allowChoice) chosen = PermissionDecision::allow;
            if (picker->get_selected() == blockChoice) chosen = PermissionDecision::block;
            browser_.setSitePermissions(chosen, {permission}, tabID_);
        });
        row->append(*symbol);
        row->append(*name);
        row->append(*picker);
        rows_.append(*row);
        pickers_[permission] = picker;
    }
    empty_.set_visible(decisions.empty());
    rows_.set_visible(!decisions.empty());
    resetRow_.set_visible(!decisions.empty());
}

}  // namespace korvalin
