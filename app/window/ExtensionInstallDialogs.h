#pragma once

#include <gtkmm/applicationwindow.h>

#include <functional>
#include <memory>
#include <string>

#include "base/Lifetime.h"
#include "common/AlertText.h"

typedef struct _AdwMessageDialog AdwMessageDialog;

namespace korvalin {

class Browser;
class ExtensionSourcePicker;
class WebViewCache;
struct ExtensionInstallation;

// The window's side of adding extensions: "Load Extension…", "Add from Chrome
// Web Store…" and the focused tab's store page, the sheet that asks before an
// extension is added or updated, and the alerts of a failed load or add. A
// Private Window adds none. Installs its actions on the window when made.
class ExtensionInstallDialogs {
public:
    // Extensions go to the extension manager of `cache`.
    ExtensionInstallDialogs(Gtk::ApplicationWindow& window, Browser& browser, WebViewCache& cache);
    ~ExtensionInstallDialogs();
    ExtensionInstallDialogs(const ExtensionInstallDialogs&) = delete;
    ExtensionInstallDialogs& operator=(const ExtensionInstallDialogs&) = delete;

    // Picks a folder or zip and installs it into the active Space's Profile.
    void loadExtension();
    // Asks for a store link, then adds its extension.
    void addExtensionFromChromeWebStore();
    // Adds the extension whose store page the focused tab shows.
    void addExtensionShownInFocusedTab();
    // Installs the newer store versions of the extensions, asking over the window.
    void updateExtensionsFromChromeWebStore(std::function<void()> done);
    // Asks before an extension is added or updated; `answer` gets true for the verb.
    void confirm(const ExtensionInstallation& installation, std::function<void(bool)> answer);
    // Where "Load Extension…" asks for its folder or zip.
    void setExtensionSourcePicker(std::unique_ptr<ExtensionSourcePicker> picker);
    // The extension sheet or alert shown now, if any.
    AdwMessageDialog* extensionDialog() const { return extensionDialog_; }

private:
    // Shows an extension sheet or alert over the window; `answered` gets the button's index, -1 for none.
    void presentExtensionDialog(const AlertText& alert, std::function<void(int)> answered,
                                GtkWidget* extraChild = nullptr);
    void addExtension(const std::string& fromChromeWebStore);
    // The confirmation sheet over this window, as installs ask for it.
    std::function<void(const ExtensionInstallation&, std::function<void(bool)>)> confirmation();

    Gtk::ApplicationWindow& window_;
    Browser& browser_;
    WebViewCache& cache_;
    std::unique_ptr<ExtensionSourcePicker> extensionPicker_;
    AdwMessageDialog* extensionDialog_ = nullptr;
    // Answers that come after the window went find it gone.
    Lifetime lifetime_;
};

}  // namespace korvalin
