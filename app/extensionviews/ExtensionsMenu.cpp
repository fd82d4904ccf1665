/*
 * Builds the extensions menu as a column of widgets: a row per installed extension, a divider,
 * then the entries that add more. update() throws the whole column away and rebuilds it, so
 * handlers keep copies of IDs and states, not references into the list it was built from. Choices
 * go out through the manager, the store, the window's actions or the two callbacks given by the
 * owner; close_ comes before the action in handlers that use both. The adding entries depend on
 * the window's actions, which can be looked up just while the menu has a root.
 */
#include "extensionviews/ExtensionsMenu.h"

#include <gtkmm/button.h>
#include <gtkmm/image.h>
#include <gtkmm/label.h>
#include <gtkmm/menubutton.h>
#include <gtkmm/popover.h>
#include <gtkmm/separator.h>

#include "common/AccessibleText.h"
#include "extensions/ChromeWebStore.h"
#include "extensions/WebExtensions.h"
#include "extensionviews/ExtensionIcon.h"
#include "store/Browser.h"

namespace korvalin {

namespace {

constexpr const char* pinSymbol = "view-pin-symbolic";
constexpr const char* moreSymbol = "view-more-symbolic";

// A menu entry: its title alone, leading, over the whole width; plain text.
Gtk::Button* makeEntry(const std::string& title) {
    auto* label = Gtk::make_managed<Gtk::Label>(title);
    label->set_xalign(0);
    // Keeps an underscore in an extension's title as a character instead of turning it into a
    // mnemonic.
    label->set_use_underline(false);
    auto* button = Gtk::make_managed<Gtk::Button>();
    button->set_has_frame(false);
    button->set_child(*label);
    button->add_css_class("extensions-menu-entry");
    // Read by its title, not by the classes of the button and label it is made of.
    setAccessibleLabel(*button, title);
    return button;
}

}  // namespace

ExtensionsMenu::ExtensionsMenu(Browser& browser, WebExtensions& extensions, Close close, Remove remove)
    : Gtk::Box(Gtk::Orientation::VERTICAL, 2),
      browser_(browser),
      extensions_(extensions),
      close_(std::move(close)),
      remove_(std::move(remove)) {
    add_css_class("extensions-menu");
    set_size_request(280, -1);
    // Which window actions are enabled is known once the menu is in the window.
    signal_map().connect([this] { update(); });
    // Fills the menu before it has a window. The adding entries stay hidden in this pass, because
    // isEnabled() finds no root, and the map handler's rebuild reveals those the window allows.
    update();
}

// Gives no title when there is no focused tab, when its address yields no store ID, or when the
// active Space's Profile already has that ID. An extension installed just in another Profile is
// still offered.
std::optional<std::string> ExtensionsMenu::addTitleForFocusedTab(const Browser& browser,
                                                                 const ChromeWebStore::Endpoints& store) {
    std::optional<Tab> tab = browser.focusedTab();
    if (!tab) return std::nullopt;
    std::optional<std::string> storeID = ChromeWebStore::extensionID(tab->url.absoluteString(), store);
    if (!storeID) return std::nullopt;
    for (const Extension& extension : browser.extensions(browser.activeSpace().profileID))
        if (extension.chromeWebStoreID == storeID) return std::nullopt;
    return ChromeWebStore::addTitle(tab->title());
}

// Removing a managed child from the box also destroys it, so no pointer to a row or entry may be
// kept across a call. The remove() used here is the box's own, not the remove_ callback.
void ExtensionsMenu::update() {
    while (Gtk::Widget* child = get_first_child()) remove(*child);
    std::vector<Extension> installed = browser_.extensions(browser_.activeSpace().profileID);
    if (installed.empty()) {
        auto* empty = Gtk::make_managed<Gtk::Label>("This Profile has no Extensions yet.");
        empty->add_css_class("dim-label");
        empty->add_css_class("extensions-menu-empty");
        empty->set_xalign(0);
        append(*empty);
    }
    for (const Extension& extension : installed) append(*makeRow(extension));
    auto* divider = Gtk::make_managed<Gtk::Separator>();
    divider->set_margin_top(4);
    divider->set_margin_bottom(4);
    append(*divider);
    // The window decides which ways of adding it offers now.
    if (auto title = addTitleForFocusedTab(browser_, extensions_.chromeWebStoreEndpoints())) addEntry(*title, "add-extension-shown-in-focused-tab");
    addEntry("Add from Chrome Web Store…", "add-extension-from-chrome-web-store");
    addEntry("Load Extension…", "load-extension");
}

Gtk::Widget* ExtensionsMenu::makeRow(const Extension& extension) {
    auto* row = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 4);
    row->add_css_class("extensions-menu-row");

    auto* face = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
    auto* icon = Gtk::make_managed<ExtensionIcon>();
    icon->show(extensions_.appearance(extension.id));
    icon->set_size_request(20, -1);
    auto* name = Gtk::make_managed<Gtk::Label>(extension.name);
    name->set_use_underline(false);
    name->set_ellipsize(Pango::EllipsizeMode::END);
    name->set_single_line_mode(true);
    name->set_xalign(0);
    name->set_hexpand(true);
    face->append(*icon);
    face->append(*name);
    // What of the extension is not working, such as rules it has that could not be loaded.
    std::string problems;
    // An extension may have no context, and then it shows no problems. Several problems are joined
    // by line breaks with none at the end, so the text can serve as a tooltip as it is.
    if (auto context = extensions_.context(extension.id))
        for (const auto& problem : context->problems()) problems += (problems.empty() ? "" : "\n") + problem;
    if (!problems.empty()) {
        auto* warning = Gtk::make_managed<Gtk::Image>();
        warning->set_from_icon_name("dialog-warning-symbolic");
        warning->set_tooltip_text(problems);
        warning->add_css_class("extension-problem");
        warning->add_css_class("warning");
        face->append(*warning);
    }
    auto* run = Gtk::make_managed<Gtk::Button>();
    run->set_has_frame(false);
    run->set_hexpand(true);
    run->set_child(*face);
    run->add_css_class("extensions-menu-run");
    // Read by the name it shows, not by the classes of its icon and label.
    setAccessibleLabel(*run, extension.name);
    if (!problems.empty()) {
        run->set_tooltip_text(extension.name + ": " + problems);
        // The label stays the bare name, and a screen reader gets the problems as a separate
        // description.
        setAccessibleDescription(*run, problems);
    }
    // Copied because the extension is an element of a list local to update(), which is gone by the
    // time anything is clicked.
    const UUID id = extension.id;
    // The menu closes first, as the action may open a popup below the same menu button.
    run->signal_clicked().connect([this, id] {
        close_();
        extensions_.performAction(id);
    });
    row->append(*run);

    auto* pin = Gtk::make_managed<Gtk::Button>();
    pin->set_has_frame(false);
    pin->set_icon_name(pinSymbol);
    pin->set_size_request(24, 24);
    pin->set_valign(Gtk::Align::CENTER);
    setHelpAndLabel(*pin, extension.isPinned ? "Unpin" : "Pin");
    setAccessibleDescription(*pin, extension.name);
    pin->add_css_class(extension.isPinned ? "extension-pinned" : "dim-label");
    // The state is fixed when the row is built, so a click does what the button's label said even
    // if the store has changed since.
    const bool pinned = extension.isPinned;
    pin->signal_clicked().connect([this, id, pinned] {
        if (pinned) {
            browser_.unpinExtension(id);
        } else {
            browser_.pinExtension(id);
        }
    });
    row->append(*pin);
    row->append(*makeMoreMenu(extension));
    return row;
}

// Builds the submenu in up to three parts: the extension's own items, a settings entry if it has
// an options page, and removal, which is there for every extension.
Gtk::Widget* ExtensionsMenu::makeMoreMenu(const Extension& extension) {
    auto* more = Gtk::make_managed<Gtk::MenuButton>();
    more->set_has_frame(false);
    more->set_icon_name(moreSymbol);
    more->set_always_show_arrow(false);
    more->set_valign(Gtk::Align::CENTER);
    more->add_css_class("dim-label");
    setHelpAndLabel(*more, "More");
    setAccessibleDescription(*more, extension.name);
    auto* items = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 0);
    auto* popover = Gtk::make_managed<Gtk::Popover>();
    popover->set_child(*items);
    popover->set_has_arrow(false);
    const UUID id = extension.id;
    // The extension's own entries come first.
    std::vector<engine::ActionMenuItem> own = extensions_.actionMenuItems(id);
    for (const engine::ActionMenuItem& item : own) {
        auto* entry = makeEntry(item.title);
        // A disabled item stays in view but can't be clicked.
        entry->set_sensitive(item.enabled);
        entry->add_css_class("extension-action-item");
        // The inner popover closes before the menu that contains it, and the item runs last. The
        // popover pointer holds as long as the entry does, since the entry sits inside that
        // popover.
        entry->signal_clicked().connect([this, popover, id, itemID = item.id] {
            popover->popdown();
            close_();
            extensions_.performActionMenuItem(id, itemID);
        });
        items->append(*entry);
    }
    // Without items of its own the extension gets no separator, which would otherwise be the first
    // thing in the popover.
    if (!own.empty()) items->append(*Gtk::make_managed<Gtk::Separator>());
    if (extensions_.hasOptionsPage(id)) {
        auto* settings = makeEntry("Settings…");
        settings->signal_clicked().connect([this, popover, id] {
            popover->popdown();
            close_();
            extensions_.openOptionsPage(id);
        });
        items->append(*settings);
    }
    auto* removal = makeEntry("Remove…");
    removal->add_css_class("error");
    // Captures the whole extension because remove_ takes one, not an ID. There is no close_()
    // here: closing the menu is left to the receiver of remove_.
    removal->signal_clicked().connect([this, popover, extension] {
        popover->popdown();
        remove_(extension);
    });
    items->append(*removal);
    more->set_popover(*popover);
    return more;
}

// Asks the window itself, as an application window is also an action group. It is false while the
// menu is in no window, and for an action the window doesn't have, which is ruled out before its
// enabled state is read.
bool ExtensionsMenu::isEnabled(const char* action) {
    GtkRoot* root = gtk_widget_get_root(GTK_WIDGET(gobj()));
    if (!root || !G_IS_ACTION_GROUP(root)) return false;
    GActionGroup* group = G_ACTION_GROUP(root);
    return g_action_group_has_action(group, action) && g_action_group_get_action_enabled(group, action);
}

// Takes the action's bare name, which is how the window's group lists it; activation through a
// widget needs the prefix. So "load-extension" is looked up as it is and activated as
// "win.load-extension".
void ExtensionsMenu::addEntry(const std::string& title, const char* action) {
    auto* entry = makeEntry(title);
    const std::string name = std::string("win.") + action;
    entry->signal_clicked().connect([this, name] {
        // The menu goes as it closes; the window action runs on its own.
        GtkRoot* root = gtk_widget_get_root(GTK_WIDGET(gobj()));
        close_();
        if (root) gtk_widget_activate_action(GTK_WIDGET(root), name.c_str(), nullptr);
    });
    // An entry whose action is unavailable is hidden, not greyed out. This is decided once per
    // build, so a later change in the action shows at the next update().
    entry->set_visible(isEnabled(action));
    append(*entry);
}

}  // namespace korvalin
