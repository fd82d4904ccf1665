#pragma once

#include <giomm/menumodel.h>
#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/label.h>
#include <gtkmm/menubutton.h>
#include <gtkmm/overlay.h>
#include <gtkmm/popover.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/separator.h>
#include <gtkmm/windowcontrols.h>
#include <gtkmm/windowhandle.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>

#include "base/UUID.h"
#include "common/IdleUpdate.h"
#include "model/PermissionDecision.h"
#include "model/SidebarSection.h"
#include "model/Tab.h"
#include "sidebar/FillingBar.h"
#include "sidebar/SidebarList.h"
#include "sidebar/SplitPicks.h"
#include "store/BrowserField.h"
#include "web/SitePermissionRequests.h"

namespace korvalin {

class Browser;
class FaviconLoader;
class LoadingBar;
class NavigationButton;
class FavoritesGrid;
class SectionEnd;
class SidebarCell;
class SplitRow;
class TabRow;
class WebExtensions;
struct SidebarItem;

// The whole sidebar of one browser window: navigation buttons, the address
// field, the pinned and unpinned rows of the active Space with New Tab, and
// the bottom bar. It owns no model data: every change goes to the store, to
// the window as a window action, or to the window's two callbacks. It also
// keeps the tabs picked with Ctrl-click to be joined into a split.
class SidebarView : public Gtk::Box {
public:
    using ResetToHome = std::function<void(const UUID& tabID)>;
    using EditSpace = std::function<void(const std::optional<UUID>& spaceID)>;
    // The views that other parts of the window provide for the popovers.
    using SiteInfoContent = std::function<Gtk::Widget*(Browser&, const Tab& tab, const std::string& site)>;
    using PermissionPromptContent = std::function<Gtk::Widget*(const SitePermissionRequests::Request&,
                                                               std::function<void(PermissionDecision)> answer)>;
    using ArchiveContent = std::function<Gtk::Widget*(Browser&, std::function<void()> dismiss)>;

    // Places whose views are built elsewhere; they stay empty until filled.
    enum class Slot {
        extensionsBar,
        favorites,
        pinnedSectionEnd,
        unpinnedSectionEnd,
        downloadsButton,
        remindersButton,
        spaceSwitcher
    };

    SidebarView(Browser& browser, SitePermissionRequests& permissionRequests, WebExtensions& extensions,
                std::shared_ptr<FaviconLoader> favicons, ResetToHome resetToHome, EditSpace editSpace,
                AnimationClock clock = steadyAnimationClock());
    ~SidebarView() override;

    static AnimationClock steadyAnimationClock();

    void setSiteInfoContent(SiteInfoContent make) { siteInfoContent_ = std::move(make); }
    void setPermissionPromptContent(PermissionPromptContent make);
    void setArchiveContent(ArchiveContent make) { archiveContent_ = std::move(make); }
    // The window's primary menu, shown from a button at the start of the top row.
    void setPrimaryMenu(const Glib::RefPtr<Gio::MenuModel>& menu);
    // Opens that menu, as F10 does.
    void showPrimaryMenu();
    // Gives the keys to the list of rows; false when it has nothing to take them.
    bool focusList();
    // Where the keys go when the item a row's menu acted on is gone.
    void setKeysBack(std::function<void()> keysBack) { keysBack_ = std::move(keysBack); }
    Gtk::MenuButton& primaryMenuButton() { return primaryMenu_; }
    Gtk::Box& slot(Slot which);
    // The width the top row's other widgets leave for the extensions, as laid out now.
    int extensionsBarRoom() const;

    // What a click on a tab row does; Ctrl picks tabs for a split.
    void click(const UUID& tabID, bool withCtrl);
    std::optional<int> splitCount(const UUID& with) const { return picks_.splitCount(with, browser_); }

    // The rows now shown, for the window's tests.
    TabRow* tabRow(const UUID& tabID) const;
    SplitRow* splitRow(const UUID& splitID) const;
    FavoritesGrid& favoritesGrid() const { return *favoritesGrid_; }
    std::string addressText() const { return addressLabel_.get_text(); }
    Gtk::Button& archiveButton() { return archiveButton_; }
    Gtk::Popover& archivePopover() { return archivePopover_; }
    // The content of the prompt or the site information popover while shown.
    Gtk::Widget* shownPermissionPrompt();
    Gtk::Widget* shownSiteInfo();
    void toggleSiteInfo();
    // Brings everything up to date with the store at once.
    void update();

private:
    void buildTopRow();
    void buildAddressField();
    void buildColumn();
    void buildBottomBar();
    // The places that take dropped items beyond the rows themselves.
    void buildDropZones();
    void updateDropZones();
    // Shows a tab from a split row or a Favorite: the picks for a split are dropped.
    void showTab(const UUID& tabID);
    void storeDidChange(BrowserField) { scheduleUpdate(); }
    void scheduleUpdate();
    void updateList();
    // Scrolls to the tile of a Favorite that was a row at the last update.
    void revealFavoritesMadeFromRows(const std::unordered_map<UUID, std::size_t>& rowsBefore);
    void bindEntry(SidebarCell& cell, const SidebarEntry& entry);
    // The item an entry shows in the active Space as the store has it now, if still there.
    const SidebarItem* itemOf(const SidebarEntry& entry) const;
    Gtk::Widget* row(const SidebarItem& item, SidebarSection in, Gtk::Widget* existing);
    void updateAddressField();
    void updatePermissionPrompt();
    void toggleArchive();
    // Gives the keys to the item a row's menu acted on, as it shows now: its row,
    // the split that now holds it, or its tile.
    void giveKeysToActedItem();

    Browser& browser_;
    SitePermissionRequests& permissionRequests_;
    WebExtensions& extensions_;
    ResetToHome resetToHome_;
    EditSpace editSpace_;
    SiteInfoContent siteInfoContent_;
    PermissionPromptContent permissionPromptContent_;
    ArchiveContent archiveContent_;
    std::shared_ptr<FaviconLoader> favicons_;
    SplitPicks picks_;
    Glib::RefPtr<Gtk::CssProvider> style_;
    // Kept: the widget's own display is gone by the time its destructor runs.
    Glib::RefPtr<Gdk::Display> display_;

    // The window has no title bar: the top row moves it and holds its buttons.
    Gtk::WindowHandle topHandle_;
    Gtk::Box topRow_{Gtk::Orientation::HORIZONTAL, 2};
    Gtk::WindowControls startControls_{Gtk::PackType::START};
    Gtk::WindowControls endControls_{Gtk::PackType::END};
    Gtk::MenuButton primaryMenu_;
    Gtk::Box extensionsBar_;
    Gtk::ScrolledWindow extensionsRoom_;
    NavigationButton* reloadButton_;
    Gtk::Overlay addressField_;
    Gtk::Label addressLabel_;
    Gtk::Button siteInfoButton_;
    Gtk::Popover siteInfoPopover_;
    Gtk::Popover permissionPopover_;
    std::optional<UUID> promptedRequestID_;
    bool closingPromptItself_ = false;
    LoadingBar* loadingBar_;
    Gtk::ScrolledWindow scroller_;
    // The parts of the column around the rows; the list shows them as lines.
    Gtk::Box favorites_;
    Gtk::Box pinnedSectionEnd_;
    Gtk::Separator divider_;
    Gtk::Button newTab_;
    Gtk::Box unpinnedSectionEnd_;
    FavoritesGrid* favoritesGrid_ = nullptr;
    SectionEnd* pinnedEnd_ = nullptr;
    SectionEnd* unpinnedEnd_ = nullptr;
    // Below a short list, down to the bottom bar: takes drops as the unpinned end does.
    Gtk::Box belowList_;
    // Where each item of the active Space stood at the last update, so that
    // binding a row does not search its section; checked before it is used.
    std::unordered_map<UUID, std::size_t> itemPlaces_;
    // The Favorites at the last update, to tell the ones just made.
    std::set<UUID> favoriteIDs_;
    // After the parts it shows, so that it lets go of them before they go.
    SidebarList list_{[this](SidebarCell& cell, const SidebarEntry& entry) { bindEntry(cell, entry); }};
    Gtk::Box bottomButtons_{Gtk::Orientation::HORIZONTAL, 2};
    Gtk::Button archiveButton_;
    Gtk::Popover archivePopover_;
    Gtk::Box downloadsButton_;
    Gtk::Box remindersButton_;
    Gtk::Box spaceSwitcher_;
    Gtk::Box privateLabel_{Gtk::Orientation::HORIZONTAL, 6};
    std::vector<Gtk::Widget*> hiddenInPrivate_;
    // The item a row's menu acted on, which takes the keys once the list shows the change.
    std::optional<UUID> keysToItem_;
    std::function<void()> keysBack_;

    IdleUpdate pendingUpdate_{[this] { update(); }};
};

}  // namespace korvalin
