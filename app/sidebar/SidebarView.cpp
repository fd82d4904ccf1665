/*
 * Builds the sidebar's widgets once and then keeps them in step with the store by redrawing from
 * it. Store and permission signals, clicks and menu actions request an update; update() reads the
 * browser afresh, sets the top row and address field, rebuilds the list's lines, refreshes the
 * drop zones and the permission prompt, and last moves scrolling and focus. The list asks
 * bindEntry for the content of a cell, which finds the item in the store and makes or rebinds its
 * row. Rows carry callbacks that change the store by id, so a user's action comes back as another
 * update. The steps of update() depend on their order, since scrolling and focus need the lines
 * and tiles just made.
 */
#include "sidebar/SidebarView.h"

#include <giomm/simpleactiongroup.h>
#include <gtkmm/image.h>

#include <algorithm>
#include <utility>

#include "common/AccessibleText.h"
#include "common/AppResources.h"
#include "platform/FaviconLoader.h"
#include "sidebar/FavoriteTile.h"
#include "sidebar/FavoritesGrid.h"
#include "sidebar/ItemDrop.h"
#include "sidebar/LoadingBar.h"
#include "sidebar/NavigationButton.h"
#include "sidebar/PopoverPlacement.h"
#include "sidebar/PopoverTooltips.h"
#include "sidebar/SectionEnd.h"
#include "sidebar/SidebarCell.h"
#include "sidebar/SidebarStyle.h"
#include "sidebar/SplitRow.h"
#include "sidebar/Symbols.h"
#include "sidebar/TabRow.h"
#include "store/Browser.h"

namespace korvalin {

namespace {

// Dresses a button that the caller already owns; the pointer returned is to that same button, so
// nothing new has to be freed or parented.
Gtk::Button* makeIconButton(Gtk::Button& button, const char* symbol, const char* help, int width, int height) {
    button.set_icon_name(symbol);
    button.set_has_frame(false);
    button.set_size_request(width, height);
    setHelpAndLabel(button, help);
    button.add_css_class("dim-label");
    return &button;
}

// From a symbol's name; gtkmm's constructor from a string would read it as a file name.
Gtk::Image* makeSymbol(const char* symbol) {
    auto* image = Gtk::make_managed<Gtk::Image>();
    image->set_from_icon_name(symbol);
    return image;
}

}  // namespace

AnimationClock SidebarView::steadyAnimationClock() {
    return [] { return static_cast<double>(g_get_monotonic_time()) / G_USEC_PER_SEC; };
}

// The build steps run before any signal is connected and before the first update(), which uses
// widgets they create, such as reloadButton_ and favoritesGrid_, without checking for null.
SidebarView::SidebarView(Browser& browser, SitePermissionRequests& permissionRequests, WebExtensions& extensions,
                         std::shared_ptr<FaviconLoader> favicons, ResetToHome resetToHome, EditSpace editSpace,
                         AnimationClock clock)
    : Gtk::Box(Gtk::Orientation::VERTICAL, 8),
      browser_(browser),
      permissionRequests_(permissionRequests),
      extensions_(extensions),
      resetToHome_(std::move(resetToHome)),
      editSpace_(std::move(editSpace)),
      favicons_(std::move(favicons)),
      style_(makeSidebarStyle()),
      display_(Gdk::Display::get_default()),
      loadingBar_(Gtk::make_managed<LoadingBar>(std::move(clock))) {
    add_css_class("sidebar");
    set_size_request(200, -1);
    // Some of its symbols are the program's own.
    AppResources::provideIcon();
    // The provider applies to the whole display, not just to this widget, so it outlives the view
    // unless the destructor removes it.
    Gtk::StyleContext::add_provider_for_display(display_, style_, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    buildTopRow();
    buildAddressField();
    buildColumn();
    buildBottomBar();
    buildDropZones();
    // A row's menu names the item it acted on, which takes the keys once the list shows it.
    auto actions = Gio::SimpleActionGroup::create();
    // Reached from a row's menu as "sidebar.keys-to-item" with the item's id as text. It only
    // notes the id; the focus moves at the end of the update, when the lines match the store
    // again.
    actions->add_action_with_parameter(
        "keys-to-item", Glib::VARIANT_TYPE_STRING, [this](const Glib::VariantBase& parameter) {
            keysToItem_ =
                UUID::parse(Glib::VariantBase::cast_dynamic<Glib::Variant<Glib::ustring>>(parameter).get().raw());
            scheduleUpdate();
        });
    insert_action_group("sidebar", actions);
    // The handlers are bound with mem_fun to a trackable widget, so they disconnect by themselves
    // when the view is destroyed before the store or the requests.
    browser_.changed.connect(sigc::mem_fun(*this, &SidebarView::storeDidChange));
    permissionRequests_.changed.connect(sigc::mem_fun(*this, &SidebarView::scheduleUpdate));
    // Run directly rather than scheduled, so the sidebar is already filled when the constructor
    // returns.
    update();
}

SidebarView::~SidebarView() {
    // The list goes before the scroller that holds it.
    scroller_.unset_child();
    extensionsRoom_.unset_child();
    // A popover attached with set_parent is not released by a container; it must be unparented
    // before the widget it hangs from is finalized.
    siteInfoPopover_.unparent();
    permissionPopover_.unparent();
    archivePopover_.unparent();
    Gtk::StyleContext::remove_provider_for_display(display_, style_);
}

void SidebarView::buildTopRow() {
    topRow_.set_size_request(-1, 28);
    // Reaching into the sidebar's margins as a title bar would: with three
    // window buttons every control, 2 apart, still fits the narrowest sidebar.
    topRow_.set_spacing(2);
    // Empty window controls would still take the row's spacing.
    for (Gtk::WindowControls* controls : {&startControls_, &endControls_}) {
        // Whether a side has buttons depends on the desktop's button layout, which can change
        // while the window is open, so visibility follows the property as well as being set now.
        controls->set_visible(!controls->get_empty());
        controls->property_empty().signal_changed().connect(
            [controls] { controls->set_visible(!controls->get_empty()); });
    }
    topRow_.add_css_class("sidebar-top-row");
    primaryMenu_.set_icon_name(symbols::mainMenu);
    primaryMenu_.set_has_frame(false);
    setHelpAndLabel(primaryMenu_, "Main Menu (F10)");
    primaryMenu_.set_visible(false);
    auto* space = Gtk::make_managed<Gtk::Box>();
    space->set_hexpand(true);
    // No room kept for the window buttons: they sit in this row with room of their own.
    space->set_size_request(0, -1);
    // Starts with the face for no loading progress; each update() sets it again from the focused
    // tab.
    reloadButton_ = Gtk::make_managed<NavigationButton>(reloadFace(std::nullopt));
    topRow_.append(startControls_);
    topRow_.append(primaryMenu_);
    topRow_.append(*space);
    // The extensions give up their room first, so the row fits the narrowest sidebar.
    extensionsRoom_.set_policy(Gtk::PolicyType::EXTERNAL, Gtk::PolicyType::NEVER);
    // The room asks for the full width of its content, yet with the external policy it may be
    // given less, and then scrolls without showing a bar.
    extensionsRoom_.set_propagate_natural_width(true);
    extensionsRoom_.set_propagate_natural_height(true);
    extensionsRoom_.set_child(extensionsBar_);
    topRow_.append(extensionsRoom_);
    // The extensions take the free room themselves; the space stands in for them
    // where they are not shown, without a spacing of its own beside them.
    extensionsRoom_.set_hexpand(true);
    space->set_visible(false);
    extensionsRoom_.property_visible().signal_changed().connect(
        [this, space] { space->set_visible(!extensionsRoom_.get_visible()); });
    topRow_.append(*Gtk::make_managed<NavigationButton>(backFace()));
    topRow_.append(*Gtk::make_managed<NavigationButton>(forwardFace()));
    topRow_.append(*reloadButton_);
    topRow_.append(endControls_);
    // Hiding the room in a private window also triggers the handler above, which shows the empty
    // space so that the navigation buttons stay at the far end.
    hiddenInPrivate_.push_back(&extensionsRoom_);
    topHandle_.set_child(topRow_);
    append(topHandle_);
}

// The field is a box with the address button and the site button, wrapped in an overlay so that
// the loading bar can be drawn on top without taking room from them.
void SidebarView::buildAddressField() {
    auto* field = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 0);
    auto* address = Gtk::make_managed<Gtk::Button>();
    address->set_has_frame(false);
    address->set_hexpand(true);
    address->set_tooltip_text("Open Command Bar (Ctrl+L)");
    address->add_css_class("address-button");
    addressLabel_.set_ellipsize(Pango::EllipsizeMode::END);
    addressLabel_.set_single_line_mode(true);
    addressLabel_.set_xalign(0);
    addressLabel_.add_css_class("dim-label");
    address->set_child(addressLabel_);
    address->signal_clicked().connect([address] { address->activate_action(windowActions::showCommandBar); });
    makeIconButton(siteInfoButton_, symbols::siteInfo, "Site Info", 28, 28);
    siteInfoButton_.signal_clicked().connect(sigc::mem_fun(*this, &SidebarView::toggleSiteInfo));
    siteInfoPopover_.set_parent(siteInfoButton_);
    siteInfoPopover_.set_position(Gtk::PositionType::BOTTOM);
    keepInsideWindow(siteInfoPopover_);
    quietTooltipWhileOpen(siteInfoPopover_);
    field->append(*address);
    field->append(siteInfoButton_);

    addressField_.set_child(*field);
    addressField_.add_overlay(*loadingBar_);
    // Clips the loading bar, which lies over the field, to the field's own shape.
    addressField_.set_overflow(Gtk::Overflow::HIDDEN);
    addressField_.add_css_class("address-field");
    permissionPopover_.set_parent(addressField_);
    permissionPopover_.set_position(Gtk::PositionType::BOTTOM);
    keepInsideWindow(permissionPopover_);
    // Runs for every way the popover can close. When updatePermissionPrompt closes it,
    // closingPromptItself_ is set and no request is touched; otherwise the focused tab's current
    // request is dismissed, so it does not stay waiting.
    permissionPopover_.signal_closed().connect([this] {
        promptedRequestID_.reset();
        if (closingPromptItself_) return;
        // Closed without an answer: the request ends undecided.
        std::optional<Tab> focused = browser_.focusedTab();
        if (const auto* request = permissionRequests_.current(focused ? std::optional(focused->id) : std::nullopt))
            permissionRequests_.dismiss(request->id);
    });
    append(addressField_);
}

// Only the scroller and the zone below it are added to the sidebar here. The divider and the New
// Tab button are just prepared; updateList places them among the rows as lines.
void SidebarView::buildColumn() {
    divider_.set_margin_top(4);
    divider_.set_margin_bottom(4);
    auto* label = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 6);
    label->append(*makeSymbol(symbols::newTab));
    label->append(*Gtk::make_managed<Gtk::Label>("New Tab"));
    newTab_.set_child(*label);
    newTab_.set_has_frame(false);
    setHelpAndLabel(newTab_, "New Tab (Ctrl+T)");
    newTab_.add_css_class("dim-label");
    newTab_.signal_clicked().connect([this] { newTab_.activate_action(windowActions::newTab); });

    scroller_.set_child(list_);
    scroller_.add_css_class("sidebar-column");
    // With no horizontal scrolling, the column can't become narrower than its rows' minimum width.
    scroller_.set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::AUTOMATIC);
    // A scroll bar that stays whenever there is more to scroll to, not only under the pointer.
    scroller_.set_overlay_scrolling(false);
    // As tall as its rows while they fit; what is left goes to the zone below.
    scroller_.set_propagate_natural_height(true);
    append(scroller_);
    belowList_.set_vexpand(true);
    append(belowList_);
}

// The downloads, reminders and Space switcher boxes are empty slots that are filled through
// slot(). In a private window the private label stands in for the Space switcher.
void SidebarView::buildBottomBar() {
    auto* bar = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 4);
    makeIconButton(archiveButton_, symbols::archive, "Archive", 26, 24);
    archiveButton_.signal_clicked().connect(sigc::mem_fun(*this, &SidebarView::toggleArchive));
    archivePopover_.set_parent(archiveButton_);
    archivePopover_.set_position(Gtk::PositionType::TOP);
    // Told as a dialog of its own when it opens, not as more of the button it hangs from.
    setAccessibleRole(archivePopover_, GTK_ACCESSIBLE_ROLE_DIALOG);
    setAccessibleLabel(archivePopover_, "Archive");
    keepInsideWindow(archivePopover_);
    quietTooltipWhileOpen(archivePopover_);
    bottomButtons_.append(archiveButton_);
    bottomButtons_.append(downloadsButton_);
    bottomButtons_.append(remindersButton_);
    // update() shows or hides these together. The downloads button is left out, so it stays in a
    // private window too.
    hiddenInPrivate_.push_back(&archiveButton_);
    hiddenInPrivate_.push_back(&remindersButton_);
    hiddenInPrivate_.push_back(&spaceSwitcher_);

    privateLabel_.set_halign(Gtk::Align::FILL);
    privateLabel_.set_hexpand(true);
    auto* inner = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 6);
    inner->set_halign(Gtk::Align::CENTER);
    inner->set_hexpand(true);
    inner->append(*makeSymbol(symbols::privateWindow));
    inner->append(*Gtk::make_managed<Gtk::Label>("Private"));
    privateLabel_.append(*inner);
    privateLabel_.add_css_class("private-label");
    privateLabel_.add_css_class("dim-label");
    privateLabel_.set_tooltip_text("A Private Window forgets its Tabs, logins and site data when it closes.");

    bar->append(bottomButtons_);
    bar->append(spaceSwitcher_);
    bar->append(privateLabel_);
    append(*bar);
}

// Schedules an update because a request may already be waiting: updatePermissionPrompt shows
// nothing until it has this function.
void SidebarView::setPermissionPromptContent(PermissionPromptContent make) {
    permissionPromptContent_ = std::move(make);
    scheduleUpdate();
}

void SidebarView::setPrimaryMenu(const Glib::RefPtr<Gio::MenuModel>& menu) {
    // Its popover is built on the first press: built up front it costs start-up a share worth saving.
    primaryMenu_.unset_create_popup_func();
    // A model left from an earlier menu would make the function below return at once and keep
    // showing the old menu.
    primaryMenu_.unset_menu_model();
    if (menu)
        primaryMenu_.set_create_popup_func([this, menu] {
            // GTK calls this function each time the popup is about to show. Once the model is set,
            // the popover exists and must not be rebuilt or given its tooltip and placement
            // handling twice.
            if (primaryMenu_.get_menu_model()) return;
            primaryMenu_.set_menu_model(menu);
            if (Gtk::Popover* popover = primaryMenu_.get_popover()) {
                quietTooltipWhileOpen(*popover);
                keepInsideWindow(*popover);
            }
        });
    // A null menu leaves the button hidden, and showPrimaryMenu then does nothing.
    primaryMenu_.set_visible(static_cast<bool>(menu));
}

void SidebarView::showPrimaryMenu() {
    if (primaryMenu_.get_visible()) primaryMenu_.popup();
}

bool SidebarView::focusList() {
    return list_.child_focus(Gtk::DirectionType::TAB_FORWARD);
}

// Hands out boxes this view owns, so a caller may fill them but must not keep the reference longer
// than the view. The switch has no default and covers each slot; the return after it serves only a
// value outside the enum.
Gtk::Box& SidebarView::slot(Slot which) {
    switch (which) {
        case Slot::extensionsBar:
            return extensionsBar_;
        case Slot::favorites:
            return favorites_;
        case Slot::pinnedSectionEnd:
            return pinnedSectionEnd_;
        case Slot::unpinnedSectionEnd:
            return unpinnedSectionEnd_;
        case Slot::downloadsButton:
            return downloadsButton_;
        case Slot::remindersButton:
            return remindersButton_;
        case Slot::spaceSwitcher:
            return spaceSwitcher_;
    }
    return extensionsBar_;
}

// Takes the other visible widgets' natural widths and the gaps from the row's width. With a row
// 240 wide, others taking 114, and five widgets shown including the extensions, the gaps are 4
// times 2, so 240 - 114 - 8 leaves 118. Before the first layout the width is 0 and so is the
// result.
int SidebarView::extensionsBarRoom() const {
    // What the row's other widgets take as laid out: window buttons, menu, navigation.
    int taken = 0, shown = 0;
    for (const Gtk::Widget* child = topRow_.get_first_child(); child; child = child->get_next_sibling()) {
        if (!child->get_visible()) continue;
        ++shown;
        // Counted as shown above, because it has a gap beside it, but its own width is what is
        // being worked out.
        if (child == &extensionsRoom_) continue;
        int minimum = 0, natural = 0, ignored = 0;
        child->measure(Gtk::Orientation::HORIZONTAL, -1, minimum, natural, ignored, ignored);
        taken += natural;
    }
    return std::max(0, topRow_.get_width() - taken - topRow_.get_spacing() * std::max(0, shown - 1));
}

void SidebarView::click(const UUID& tabID, bool withCtrl) {
    picks_.click(tabID, withCtrl, browser_);
    // Picking changes only this view's state, which the store does not announce.
    scheduleUpdate();
}

void SidebarView::scheduleUpdate() {
    pendingUpdate_.request();
}

// Safe to call at any time for an immediate refresh: it cancels the pending request first, since
// it does all that the request would have done.
void SidebarView::update() {
    pendingUpdate_.cancel();
    bool isPrivate = browser_.isPrivate();
    setStyleClass(*this, "private-window", isPrivate);
    if (isPrivate) {
        for (SpaceColor color : spaceColorAllCases) remove_css_class("space-" + std::string(rawValue(color)));
    } else {
        setSpaceColorClass(*this, browser_.activeSpace().color);
    }
    for (Gtk::Widget* hidden : hiddenInPrivate_) hidden->set_visible(!isPrivate);
    privateLabel_.set_visible(isPrivate);
    reloadButton_->setFace(reloadFace(browser_.focusedTabLoadingProgress()));
    updateAddressField();
    // Copied before updateList clears and refills the map; revealFavoritesMadeFromRows needs to
    // know which items were rows until now.
    const auto rowsBefore = itemPlaces_;
    updateList();
    updateDropZones();
    updatePermissionPrompt();
    revealFavoritesMadeFromRows(rowsBefore);
    giveKeysToActedItem();
}

void SidebarView::giveKeysToActedItem() {
    if (!keysToItem_) return;
    // Taken out before anything is tried, so one menu action gets one attempt and a later update
    // can't pull the focus away from where the user has gone since.
    const UUID id = *std::exchange(keysToItem_, std::nullopt);
    if (!browser_.isPrivate() && browser_.isFavorite(id)) {
        if (FavoriteTile* tile = favoritesGrid_->tile(id); tile && tile->grab_focus()) return;
        // Its line is out of view: the tile takes the keys once scrolled there.
        return list_.reveal(
            0, [this, id]() -> Gtk::Widget* { return favoritesGrid_->tile(id); }, true);
    }
    const Space& space = browser_.activeSpace();
    // An item matches by its own id or by a tab inside it. If tab A was just joined into split S,
    // the noted id is A but the line to focus is S.
    std::optional<UUID> lineID;
    for (const auto* items : {&space.pinnedItems, &space.unpinnedItems})
        for (const SidebarItem& item : *items) {
            const auto& tabs = item.tabs();
            if (item.id() == id || std::any_of(tabs.begin(), tabs.end(), [&](const Tab& tab) { return tab.id == id; }))
                lineID = item.id();
        }
    // The position in entries is the line's number in the list. Parts such as the divider are
    // skipped, as they stand for no item. With no match, for instance after a close, or when the
    // line can't take the focus, keysBack_ decides where it goes.
    const auto& entries = list_.entries();
    auto line = std::find_if(entries.begin(), entries.end(),
                             [&](const SidebarEntry& entry) { return !entry.part && lineID && entry.id == *lineID; });
    if (line != entries.end() && list_.focusLine(static_cast<std::size_t>(line - entries.begin()))) return;
    if (keysBack_) keysBack_();
}

void SidebarView::revealFavoritesMadeFromRows(const std::unordered_map<UUID, std::size_t>& rowsBefore) {
    // Looks for a Favorite that is new since the last update and was a row then. With A known
    // before, A and B now, and B among the old rows, B is revealed. A Favorite that was not a row
    // of the Space last shown causes no scrolling, and neither do those found by the first update,
    // when rowsBefore is empty.
    std::set<UUID> favorites;
    if (!browser_.isPrivate())
        for (const Tab& tab : browser_.favorites()) favorites.insert(tab.id);
    std::optional<UUID> made;
    for (const UUID& id : favorites)
        if (!favoriteIDs_.contains(id) && rowsBefore.contains(id)) made = id;
    // Stored on each update, even when nothing was made, so that the next comparison starts from
    // the present set.
    favoriteIDs_ = std::move(favorites);
    // The row the user made it from goes; its tile stands at the top of the
    // column, out of view when the list was scrolled down to that row.
    if (made) list_.reveal(0, [this, id = *made]() -> Gtk::Widget* { return favoritesGrid_->tile(id); });
}

void SidebarView::updateAddressField() {
    std::optional<Tab> focused = browser_.focusedTab();
    addressLabel_.set_text(focused ? focused->compactURL() : "Search or enter URL");
    // Read as it is shown; the help text says what a click does.
    if (Gtk::Widget* address = addressLabel_.get_parent()) setAccessibleLabel(*address, addressLabel_.get_text());
    std::optional<std::string> site = focused ? browser_.site(focused->id) : std::nullopt;
    siteInfoButton_.set_visible(site.has_value());
    // The popover hangs from the button just hidden, so it can't stay open without it.
    if (!site) siteInfoPopover_.popdown();
    loadingBar_->update(focused ? std::optional(focused->id) : std::nullopt, browser_.focusedTabLoadingProgress(),
                        Gdk::RGBA(spaceColorHex(browser_.activeSpace().color)));
}

// The content is made anew at each opening, so it describes the tab focused at that moment.
// Nothing opens when there is no focused tab, no site, no content function, or the function
// returns null.
void SidebarView::toggleSiteInfo() {
    if (siteInfoPopover_.get_visible()) return siteInfoPopover_.popdown();
    std::optional<Tab> focused = browser_.focusedTab();
    std::optional<std::string> site = focused ? browser_.site(focused->id) : std::nullopt;
    if (!site || !siteInfoContent_) return;
    if (Gtk::Widget* content = siteInfoContent_(browser_, *focused, *site)) {
        siteInfoPopover_.set_child(*content);
        siteInfoPopover_.popup();
    }
}

// A popover keeps its last child after closing, so visibility decides whether there is a prompt to
// return.
Gtk::Widget* SidebarView::shownPermissionPrompt() {
    return permissionPopover_.get_visible() ? permissionPopover_.get_child() : nullptr;
}

Gtk::Widget* SidebarView::shownSiteInfo() {
    return siteInfoPopover_.get_visible() ? siteInfoPopover_.get_child() : nullptr;
}

// The content gets a function that closes the popover, so it can dismiss itself, for example after
// an entry is chosen, without knowing the sidebar.
void SidebarView::toggleArchive() {
    if (archivePopover_.get_visible()) return archivePopover_.popdown();
    if (!archiveContent_) return;
    if (Gtk::Widget* content = archiveContent_(browser_, [this] { archivePopover_.popdown(); })) {
        archivePopover_.set_child(*content);
        archivePopover_.popup();
    }
}

// Brings the popover in line with the focused tab's current request: closes it when there is none,
// leaves it when that request is already shown, and otherwise fills and opens it.
void SidebarView::updatePermissionPrompt() {
    std::optional<Tab> focused = browser_.focusedTab();
    const auto* request = permissionRequests_.current(focused ? std::optional(focused->id) : std::nullopt);
    if (!request || !permissionPromptContent_) {
        if (permissionPopover_.get_visible()) {
            // popdown() emits the closed signal before it returns. Without the flag around it,
            // that handler would take this for a refusal to answer and dismiss the request that is
            // current.
            closingPromptItself_ = true;
            permissionPopover_.popdown();
            closingPromptItself_ = false;
        }
        return;
    }
    // Updates come for many unrelated reasons; rebuilding here would replace the prompt's widgets
    // while the user is using them.
    if (promptedRequestID_ == request->id && permissionPopover_.get_visible()) return;
    // The answer comes later, when the request object may be gone, so the callback keeps a copy of
    // the id and not the pointer.
    UUID id = request->id;
    Gtk::Widget* content = permissionPromptContent_(
        *request, [this, id](PermissionDecision decision) { permissionRequests_.answer(id, decision); });
    if (!content) return;
    permissionPopover_.set_child(*content);
    promptedRequestID_ = id;
    permissionPopover_.popup();
}

// ---- Lines and rows: the column as a list of lines, and the row that a
// recycled cell shows for an item of a section ----

void SidebarView::updateList() {
    const Space& space = browser_.activeSpace();
    std::vector<SidebarEntry> entries;
    // The 5 is for the lines that are not items: Favorites, the pinned end, the divider, New Tab
    // and the unpinned end. Two pinned and three unpinned items make 10 lines; a private window
    // with three items has 5.
    entries.reserve(space.pinnedItems.size() + space.unpinnedItems.size() + 5);
    // A place is the index within the item's own section, not the line number, so the first pinned
    // and the first unpinned item both have 0. The entry's section tells which list it refers to.
    itemPlaces_.clear();
    for (const auto* items : {&space.pinnedItems, &space.unpinnedItems})
        for (std::size_t n = 0; n < items->size(); ++n) itemPlaces_[(*items)[n].id()] = n;
    // A Private Window has neither Favorites nor a pinned section.
    if (!browser_.isPrivate()) {
        entries.push_back(SidebarEntry::of(favorites_));
        for (const SidebarItem& item : space.pinnedItems)
            entries.push_back(SidebarEntry::item(SidebarSection::pinned, item.id()));
        entries.push_back(SidebarEntry::of(pinnedSectionEnd_));
        entries.push_back(SidebarEntry::of(divider_));
    }
    entries.push_back(SidebarEntry::of(newTab_));
    for (const SidebarItem& item : space.unpinnedItems)
        entries.push_back(SidebarEntry::item(SidebarSection::unpinned, item.id()));
    entries.push_back(SidebarEntry::of(unpinnedSectionEnd_));
    // Comes after the places are filled, because rows bound from here on are looked up through
    // them.
    list_.setEntries(std::move(entries));
}

// Called with a recycled cell. A part is one of this view's own widgets and goes in as it is; for
// an item, the cell's old child is offered for reuse only if it is a row, so a part is never
// mistaken for one.
void SidebarView::bindEntry(SidebarCell& cell, const SidebarEntry& entry) {
    if (entry.part) return cell.setChild(entry.part);
    const SidebarItem* item = itemOf(entry);
    // A line about to go with the next update.
    if (!item) return;
    cell.setChild(row(*item, entry.section, cell.holdsRow() ? cell.child() : nullptr), true);
}

// Tries the remembered index first, then searches the section. If an item noted at 3 now stands at
// 2 because one above it was closed, the id at 3 differs and the search finds it. The pointer
// leads into the store's own list, so use it before the store changes.
const SidebarItem* SidebarView::itemOf(const SidebarEntry& entry) const {
    const ItemList& items = browser_.activeSpace()[entry.section];
    // The store may have changed since the last update: the place is only a guess.
    if (auto place = itemPlaces_.find(entry.id);
        place != itemPlaces_.end() && place->second < items.size() && items[place->second].id() == entry.id)
        return &items[place->second];
    auto found =
        std::find_if(items.begin(), items.end(), [&](const SidebarItem& item) { return item.id() == entry.id; });
    return found == items.end() ? nullptr : &*found;
}

// Makes the row for an item or rebinds the existing one when it is of the right kind; a null or a
// row of the other kind leads to a new managed widget. The callbacks hold ids, not the item,
// because the row can outlast this state of the store.
Gtk::Widget* SidebarView::row(const SidebarItem& item, SidebarSection in, Gtk::Widget* existing) {
    std::optional<SidebarItem> visible = browser_.visibleItem();
    bool isVisible = visible && visible->id() == item.id();
    SpaceColor color = browser_.activeSpace().color;

    if (const Tab* tab = item.asTab()) {
        TabRowData data{*tab,
                        isVisible,
                        picks_.contains(tab->id),
                        browser_.loadedTabIDs().contains(tab->id),
                        picks_.splitCount(tab->id, browser_),
                        browser_.reminder(tab->id),
                        browser_.isPrivate(),
                        color};
        UUID id = tab->id;
        // The row's section goes along with the id, so an item dropped from the other section
        // changes section as well as place.
        auto moveAbove = [this, id, in](const UUID& dropped) { browser_.moveItem(dropped, in, id); };
        TabRowActions actions{
            .show = [this, id](bool withCtrl) { click(id, withCtrl); },
            .close = [this, id] { browser_.closeTab(id); },
            .togglePinned = [this, id] { browser_.togglePinned(id); },
            .toggleReminder = [this, id] { browser_.toggleReminder(id); },
            .removeReminder = [this, id] { browser_.removeReminder(id); },
            .addToFavorites = [this, id] { browser_.addToFavorites(id); },
            .resetToHome = [this, id] { resetToHome_(id); },
            .split =
                [this] {
                    picks_.split(browser_);
                    scheduleUpdate();
                },
            .drop = moveAbove,
            // A drop that makes no split places the item above the row instead.
            .dropToSplit =
                [this, id, moveAbove](const UUID& dropped) {
                    if (!browser_.splitTab(dropped, id)) moveAbove(dropped);
                },
        };
        // Data and actions are replaced together; with only new data, a recycled row would show
        // one tab and close another.
        if (auto* row = dynamic_cast<TabRow*>(existing)) {
            row->bind(std::move(data), std::move(actions));
            return row;
        }
        return Gtk::make_managed<TabRow>(std::move(data), std::move(actions), favicons_);
    }

    // Dereferenced unchecked: an item that is not a tab is a split, and tabs have returned above.
    const Split& split = *item.asSplit();
    SplitRowData data{split, in == SidebarSection::pinned, isVisible, {}, browser_.isPrivate(), color};
    // Only members with a reminder get an entry, so a missing key means there is none.
    for (const Tab& member : split.tabs)
        if (auto reminder = browser_.reminder(member.id)) data.reminders.emplace(member.id, *reminder);
    // Pinning, unsplitting, closing and dropping act on the whole split through this id, while
    // showing and reminders act on the member tab the row passes in.
    UUID id = split.id;
    SplitRowActions actions{
        .show = [this](const UUID& tabID) { showTab(tabID); },
        .toggleReminder = [this](const UUID& tabID) { browser_.toggleReminder(tabID); },
        .removeReminder = [this](const UUID& tabID) { browser_.removeReminder(tabID); },
        .togglePinned = [this, id] { browser_.togglePinned(id); },
        .unsplit = [this, id] { browser_.unsplit(id); },
        .close = [this, id] { browser_.closeSplit(id); },
        .drop = [this, id, in](const UUID& dropped) { browser_.moveItem(dropped, in, id); },
    };
    if (auto* row = dynamic_cast<SplitRow*>(existing)) {
        row->bind(std::move(data), std::move(actions));
        return row;
    }
    return Gtk::make_managed<SplitRow>(std::move(data), std::move(actions), favicons_);
}

// Null when the line has no cell at present, as when it is scrolled far out of view, or when its
// cell shows something else. A tab inside a split has no line of its own; ask splitRow with the
// split's id.
TabRow* SidebarView::tabRow(const UUID& tabID) const {
    SidebarCell* cell = list_.cell(tabID);
    return cell ? dynamic_cast<TabRow*>(cell->child()) : nullptr;
}

SplitRow* SidebarView::splitRow(const UUID& splitID) const {
    SidebarCell* cell = list_.cell(splitID);
    return cell ? dynamic_cast<SplitRow*>(cell->child()) : nullptr;
}

// ---- Drop zones beyond the rows: the Favorites grid and the end of each section ----

void SidebarView::buildDropZones() {
    favoritesGrid_ = Gtk::make_managed<FavoritesGrid>(
        browser_, [this](const UUID& tabID) { showTab(tabID); }, [this](const UUID& tabID) { resetToHome_(tabID); },
        favicons_);
    favorites_.append(*favoritesGrid_);
    // Makes a drop callback for a section. Passing no item to stand above puts the dropped one at
    // the end. The inner lambda copies the section, since it is called long after this function
    // returns.
    auto moveToEnd = [this](SidebarSection section) {
        return [this, section](const UUID& id) { browser_.moveItem(id, section, std::nullopt); };
    };
    pinnedEnd_ = Gtk::make_managed<SectionEnd>(SidebarSection::pinned, moveToEnd(SidebarSection::pinned));
    unpinnedEnd_ = Gtk::make_managed<SectionEnd>(SidebarSection::unpinned, moveToEnd(SidebarSection::unpinned));
    pinnedSectionEnd_.append(*pinnedEnd_);
    unpinnedSectionEnd_.append(*unpinnedEnd_);
    // The room below a short list belongs to the unpinned end, down to the bottom bar.
    attachItemDropDestination(belowList_, moveToEnd(SidebarSection::unpinned),
                              [this](bool targeted) { setStyleClass(belowList_, "drop-target", targeted); });
}

void SidebarView::updateDropZones() {
    // A Private Window has neither Favorites nor a pinned section.
    if (browser_.isPrivate()) return;
    favoritesGrid_->update();
    // The hint shows where to drop a tab while the active Space has no pinned tabs.
    pinnedEnd_->setShowsPinHint(browser_.activeSpace().pinnedTabs().empty());
}

// Unlike click(), this gives up the picks for a split. The update is requested here because
// clearing them changes the rows even if the tab is already shown and the store has nothing to
// announce.
void SidebarView::showTab(const UUID& tabID) {
    picks_.clear();
    browser_.showTab(tabID);
    scheduleUpdate();
}

}  // namespace korvalin
