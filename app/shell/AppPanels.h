#pragma once

#include <giomm/simpleaction.h>

#include <functional>
#include <memory>

#include "base/UUID.h"
#include "platform/GioAppLookup.h"
#include "platform/Updater.h"
#include "shell/AboutView.h"
#include "shell/DefaultBrowser.h"
#include "shell/SettingsView.h"

namespace Gtk {
class Application;
}

namespace korvalin {

class Browser;
class Downloads;
class UserDefaults;

// The application's own windows and commands beside the browser windows: the
// Settings and About windows (each made once, on first use), the
// default-browser status, and the updater when this build has a feed. It
// adds the application actions "settings", "about" and "check-for-updates".
class AppPanels {
public:
    AppPanels(Gtk::Application& application, Browser& browser, Downloads& downloads, UserDefaults& defaults,
              SettingsView::DeleteProfile deleteProfile);
    ~AppPanels();
    AppPanels(const AppPanels&) = delete;
    AppPanels& operator=(const AppPanels&) = delete;

    void showSettings();
    void showAbout();
    // A check the user asked for reports every outcome; the one at launch
    // speaks only of a newer version.
    void checkForUpdates(bool userAsked);

    DefaultBrowser& defaultBrowser() { return defaultBrowser_; }
    SettingsView* settings() { return settings_.get(); }
    AboutView* about() { return about_.get(); }

private:
    void installActions();
    // The status is read again whenever a window becomes active after none was.
    void watchActivation();
    void windowActivityChanged();
    // Adds a window of its own to the application, which ends once no window is shown.
    void keepsApplication(Gtk::Window& window);
    // Settings and About open over the browser window in front.
    void placeOverBrowserWindow(Gtk::Window& window);
    void report(const Updater::Result& result, bool userAsked);

    Gtk::Application& application_;
    Browser& browser_;
    Downloads& downloads_;
    UserDefaults& defaults_;
    SettingsView::DeleteProfile deleteProfile_;
    GioAppLookup apps_;
    DefaultBrowser defaultBrowser_;
    std::unique_ptr<SettingsView> settings_;
    std::unique_ptr<AboutView> about_;
    std::unique_ptr<Updater> updater_;
    Glib::RefPtr<Gio::SimpleAction> checkAction_;
    bool anyWindowActive_ = false;
    std::vector<sigc::connection> connections_;
};

}  // namespace korvalin
