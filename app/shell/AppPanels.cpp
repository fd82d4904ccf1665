/*
 * Runs the windows and commands that belong to the application as a whole. The constructor adds
 * the actions and starts watching window activity; the actions then lead to the same public
 * methods that other code can call. Each panel is created on first use, joined to the application,
 * placed, and afterwards only presented again. An update check hands its result to `report`, which
 * turns it into an alert, a log entry or silence. The signal handlers capture `this`, so their
 * connections are kept for the destructor to cut.
 */
#include "shell/AppPanels.h"

#include <giomm/appinfo.h>
#include <gtkmm/application.h>

#include "common/AppResources.h"
#include "common/ModalAlert.h"
#include "platform/WindowPlacement.h"
#include "shell/MainWindowFactory.h"
#include "window/UpdateFeed.h"

namespace korvalin {

AppPanels::AppPanels(Gtk::Application& application, Browser& browser, Downloads& downloads, UserDefaults& defaults,
                     SettingsView::DeleteProfile deleteProfile)
    : application_(application),
      browser_(browser),
      downloads_(downloads),
      defaults_(defaults),
      deleteProfile_(std::move(deleteProfile)),
      defaultBrowser_(apps_) {
    AppResources::provideIcon();
    // Must come before installActions, which adds the update action only when an updater exists.
    if (UpdateFeed::isSet()) updater_ = std::make_unique<Updater>(UpdateFeed::url, KORVALIN_VERSION);
    installActions();
    watchActivation();
}

AppPanels::~AppPanels() {
    for (sigc::connection& connection : connections_) connection.disconnect();
    // Removing "check-for-updates" does nothing when no updater was made, so the list needs no
    // condition.
    for (const char* action : {"settings", "about", "check-for-updates"}) application_.remove_action(action);
}

void AppPanels::installActions() {
    application_.add_action("settings", [this] { showSettings(); });
    application_.add_action("about", [this] { showAbout(); });
    // Without a feed the menu has no such item, and the action does not exist.
    if (!updater_) return;
    checkAction_ = application_.add_action("check-for-updates", [this] { checkForUpdates(true); });
    // The action is disabled while a check runs, so the menu can't start a second one.
    connections_.push_back(
        updater_->checkingChanged.connect([this] { checkAction_->set_enabled(!updater_->isChecking()); }));
}

void AppPanels::watchActivation() {
    const auto watch = [this](Gtk::Window* window) {
        connections_.push_back(
            window->property_is_active().signal_changed().connect([this] { windowActivityChanged(); }));
    };
    // The added signal reports later windows only, so those already there are watched directly.
    for (Gtk::Window* window : application_.get_windows()) watch(window);
    connections_.push_back(application_.signal_window_added().connect(watch));
    // The removed window may have been the active one; without a recount the next activation would
    // not count as new.
    connections_.push_back(application_.signal_window_removed().connect([this](Gtk::Window*) {
        windowActivityChanged();
    }));
}

void AppPanels::windowActivityChanged() {
    bool active = false;
    for (Gtk::Window* window : application_.get_windows()) active = active || window->is_active();
    // With two windows, the first to become active changes false to true and refreshes; further
    // signals while either is active find true already and don't.
    const bool becameActive = active && !anyWindowActive_;
    anyWindowActive_ = active;
    if (becameActive) defaultBrowser_.refresh();
}

void AppPanels::keepsApplication(Gtk::Window& window) {
    application_.add_window(window);
    // Closed after the browser window, it is the last one shown: then the application ends.
    connections_.push_back(window.signal_hide().connect([this] {
        // A hidden window stays in the application's list, so visibility is tested, not the list's
        // length.
        for (Gtk::Window* other : application_.get_windows())
            if (other->get_visible()) return;
        application_.quit();
    }));
}

void AppPanels::placeOverBrowserWindow(Gtk::Window& window) {
    Gtk::Window* front = frontBrowserWindow(application_);
    if (!front) return WindowPlacement::centreOnScreen(window);
    // Over the browser window, where window managers centre a window that belongs to another.
    window.set_transient_for(*front);
    WindowPlacement::centreOver(window, *front);
}

void AppPanels::showSettings() {
    if (!settings_) {
        settings_ = std::make_unique<SettingsView>(browser_, downloads_, defaultBrowser_, defaults_, deleteProfile_);
        keepsApplication(settings_->window());
        placeOverBrowserWindow(settings_->window());
    }
    // The window is kept between calls, so the status could be out of date without this.
    defaultBrowser_.refresh();
    settings_->present();
}

void AppPanels::showAbout() {
    if (!about_) {
        about_ = std::make_unique<AboutView>(AboutView::releaseNotesSection());
        keepsApplication(*about_);
        placeOverBrowserWindow(*about_);
    }
    about_->present();
}

void AppPanels::checkForUpdates(bool userAsked) {
    if (!updater_) return;
    updater_->check([this, userAsked](const Updater::Result& result) { report(result, userAsked); });
}

void AppPanels::report(const Updater::Result& result, bool userAsked) {
    Gtk::Window* parent = application_.get_active_window();
    // Tested first because a newer version is announced whether or not the user asked.
    if (const auto* offer = std::get_if<UpdateOffer>(&result)) {
        AlertText alert{"Korvalin " + offer->version + " is available",
                        "You have version " + std::string(KORVALIN_VERSION) + ". Its page tells how to install it.",
                        {"Open Page", "Not Now"}};
        // Only 0, the index of "Open Page", continues; "Not Now" ends here.
        if (runModalAlert(alert, parent) != 0) return;
        try {
            Gio::AppInfo::launch_default_for_uri(offer->page.absoluteString());
        } catch (const Glib::Error& error) {
            Logger().error("Updater", std::string("Opening the update page failed: ") + error.what());
        }
        return;
    }
    if (!userAsked) {
        if (const auto* failed = std::get_if<Updater::Failed>(&result))
            Logger().error("Updater", "Checking for updates failed: " + failed->reason);
        return;
    }
    // Only checks the user asked for get here, without an offer: a result that isn't a failure
    // means up to date.
    if (const auto* failed = std::get_if<Updater::Failed>(&result)) {
        runModalAlert({"Korvalin can't check for updates", failed->reason, {"OK"}}, parent);
    } else {
        runModalAlert({"Korvalin is up to date",
                       "Version " + std::string(KORVALIN_VERSION) + " is the newest version.",
                       {"OK"}},
                      parent);
    }
}

}  // namespace korvalin
