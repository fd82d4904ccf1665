#pragma once

#include <gtkmm/button.h>
#include <gtkmm/dropdown.h>
#include <gtkmm/filechoosernative.h>
#include <gtkmm/image.h>
#include <gtkmm/label.h>
#include <gtkmm/window.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "base/UUID.h"
#include "common/ClosedPopoverSurfaces.h"
#include "model/Profile.h"
#include "shell/SettingsChoices.h"

typedef struct _AdwActionRow AdwActionRow;
typedef struct _AdwPreferencesGroup AdwPreferencesGroup;
typedef struct _AdwPreferencesPage AdwPreferencesPage;
typedef struct _GtkWidget GtkWidget;

namespace korvalin {

class Browser;
class DefaultBrowser;
class Downloads;
class UserDefaults;

// The Settings window: the default browser, the unload and reminder delays
// and the active Space's archive period, the downloads folder, and deleting
// Profiles that no Space uses. Made once; closing it only hides it. It keeps
// no copy of the settings: every row is drawn from the store, the downloads
// and the default-browser status, and again when they change.
class SettingsView {
public:
    static constexpr int width = 500;

    using DeleteProfile = std::function<void(const UUID&)>;

    SettingsView(Browser& browser, Downloads& downloads, DefaultBrowser& defaultBrowser, UserDefaults& defaults,
                 DeleteProfile deleteProfile);
    ~SettingsView();
    SettingsView(const SettingsView&) = delete;
    SettingsView& operator=(const SettingsView&) = delete;

    Gtk::Window& window() { return *window_; }
    void present();

    // The Profiles' rows, in the store's order (tests).
    const std::vector<GtkWidget*>& profileRows() const { return profileRows_; }
    // Asks to confirm, then deletes (the Profile row's button).
    void confirmDeletion(const UUID& profileID);
    Gtk::DropDown& unloadDelayPicker() { return unloadDelay_; }
    Gtk::Button& makeDefaultButton() { return makeDefault_; }
    AdwActionRow* defaultBrowserRow() { return defaultBrowserRow_; }

private:
    void buildDefaultBrowser(AdwPreferencesPage* page);
    void buildTabs(AdwPreferencesPage* page);
    void buildDownloads(AdwPreferencesPage* page);
    void buildProfiles(AdwPreferencesPage* page);
    void showDefaultBrowser();
    void showChoices();
    void showDownloadsFolder();
    void showProfiles();
    void chooseDownloadsFolder();
    void pick(Gtk::DropDown& picker, std::optional<std::size_t> entry);

    Browser& browser_;
    Downloads& downloads_;
    DefaultBrowser& defaultBrowser_;
    SettingsChoices choices_;
    DeleteProfile deleteProfile_;
    // Made by libadwaita and held by GTK until destroyed.
    Gtk::Window* window_ = nullptr;
    // Its drop-downs' popovers let go of their surfaces as they close.
    std::unique_ptr<ClosedPopoverSurfaces> closedPopovers_;
    struct ProfileRowContent {
        Profile profile;
        std::string caption;
        bool canDelete = false;
        friend bool operator==(const ProfileRowContent&, const ProfileRowContent&) = default;
    };
    AdwPreferencesGroup* profilesGroup_ = nullptr;
    std::vector<ProfileRowContent> shownProfiles_;
    std::vector<GtkWidget*> profileRows_;
    AdwActionRow* defaultBrowserRow_ = nullptr;
    Gtk::Image defaultBrowserIcon_;
    Gtk::Label defaultBrowserText_;
    Gtk::Button makeDefault_{"Make Default"};
    // Why the last switch failed and what to do, across the group's width below the row.
    Gtk::Box defaultBrowserFailure_{Gtk::Orientation::VERTICAL, 4};
    Gtk::Label defaultBrowserFailureText_;
    Gtk::Label defaultBrowserAdvice_;
    Gtk::DropDown unloadDelay_, reminderDelay_, archivePeriod_;
    Gtk::Image folderIcon_;
    Gtk::Label folderName_;
    Gtk::Button chooseFolder_{"Choose…"};
    Glib::RefPtr<Gtk::FileChooserNative> folderChooser_;
    // Set while the pickers are moved to the store's values, which is no choice.
    bool showing_ = false;
    std::vector<sigc::connection> observations_;
};

}  // namespace korvalin
