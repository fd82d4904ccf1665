#pragma once

#include <sigc++/signal.h>
#include <webkit/webkit.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "base/Date.h"
#include "base/Lifetime.h"
#include "base/Log.h"
#include "base/URL.h"
#include "base/UUID.h"
#include "common/AppPaths.h"
#include "common/GObjectRef.h"
#include "common/WebViewConfiguration.h"
#include "extensions/ExtensionAppearance.h"
#include "extensions/ExtensionHub.h"
#include "extensions/ExtensionInstallation.h"
#include "extensions/ExtensionTimers.h"
#include "extensions/ExtensionsFolder.h"
#include "extensions/engine/Engine.h"
#include "extensions/native/NativePorts.h"
#include "extensions/webstore/ChromeWebStoreClient.h"
#include "model/Extension.h"
#include "model/Profile.h"

namespace korvalin {

class Browser;
class ChromeWebStoreInstaller;
class ExtensionActions;
class ExtensionRemover;

// The open toolbar-action popup of a manager.
struct ExtensionPopup {
    UUID extensionID;
    GObjectRef<WebKitWebView> webView;
    double width = 25;
    double height = 25;
};

// A permission question an extension raised that waits for the user.
struct ExtensionPermissionRequest {
    UUID id;
    UUID extensionID;
    // What the user is asked about: undecided permissions that have a warning.
    std::set<Extension::Permission> permissions;
    friend bool operator==(const ExtensionPermissionRequest&, const ExtensionPermissionRequest&) = default;
};

// The extension manager of one browser window: one engine controller per
// Profile, the loaded context of each installed extension, and the files of
// the extensions folder. A Private Window's manager loads nothing and leaves
// the folder alone. Main thread only.
class WebExtensions : private engine::ControllerDelegate, private ExtensionHub {
public:
    using DataStore = std::function<WebKitNetworkSession*(const Profile&)>;
    // Asks the user about an installation and answers true to go ahead.
    using Confirm = std::function<void(const ExtensionInstallation&, std::function<void(bool)>)>;
    // An installation's end: the error's text, or none when it was installed or refused.
    using Finished = std::function<void(const std::optional<std::string>& error)>;

    // Deletes orphan files (main store only), uninstalls extensions whose
    // files are gone and starts loading the others.
    WebExtensions(Browser& browser, DataStore dataStore, AppPaths paths, std::unique_ptr<engine::Engine> engine,
                  Logger logger = Logger());
    ~WebExtensions();
    WebExtensions(const WebExtensions&) = delete;
    WebExtensions& operator=(const WebExtensions&) = delete;

    // "Extensions" in the data folder.
    const std::filesystem::path& folder() const { return folder_.location(); }
    static std::filesystem::path filesPath(const std::filesystem::path& folder, const UUID& of, bool isZip) {
        return ExtensionsFolder::filesPath(folder, of, isZip);
    }

    // The Profile's controller, made on first use.
    engine::Controller& controller(const Profile& of) override;
    // Runs `then` once the Profile's extensions loaded at start have their network
    // rules of last time back in place (at once when none is still to load): a
    // tab's first page then is filtered from its first request.
    void whenRulesRestored(const Profile& of, std::function<void()> then);
    // A fresh configuration of the loaded extension whose page the address is.
    std::optional<WebViewConfiguration> configuration(const URL& forPageAt) const;
    // The base address of the loaded extension whose page the address is.
    std::optional<std::string> extensionPagesOf(const std::string& address) const;
    // Loads or reloads an installed extension. With `reportingErrors` a
    // failure is thrown after it is logged; otherwise it is only logged.
    void run(const Extension& extension, const Profile& of, bool reportingErrors) override;

    // Installs or updates the extension of a folder or zip file in the active
    // Space's Profile, asking `confirm` first when needed. Installations run
    // one after the other, each matched against the registry when its turn comes.
    void installExtension(const std::filesystem::path& from, Confirm confirm, Finished done);

    // Installs the store's newest version of the extension a store link or ID
    // names into the active Space's Profile, through the same queue.
    void installExtensionFromChromeWebStore(const std::string& link, Confirm confirm, Finished done);
    // Installs, one extension at a time, every newer store version of the
    // loaded store extensions; failures are logged. `done` runs at the end.
    void updateExtensionsFromChromeWebStore(Confirm confirm, std::function<void()> done = {});
    // Where the store is reached (the real one unless a test serves its own)
    // and where its downloads are unpacked (the user's temporary folder by default).
    const ChromeWebStore::Endpoints& chromeWebStoreEndpoints() const;
    void useChromeWebStore(ChromeWebStore::Endpoints endpoints, std::filesystem::path temporaryFolder = {});

    // Takes the extension out of the registry, then everything left of it.
    void removeExtension(const UUID& id, std::function<void()> done = {});
    // Clears the controllers of deleted Profiles, the contexts and stored data
    // of uninstalled extensions and the orphan files; `done` runs at the end.
    void removeUninstalledExtensions(std::function<void()> done = {});

    // The requested permissions and match patterns as stored permissions.
    static std::set<Extension::Permission> permissions(const engine::Extension& requestedBy);
    // A site an extension asks to reach, as the stored site permission.
    static Extension::Permission sitePermission(const URL& url);

    // The loaded context of an installed extension.
    std::shared_ptr<engine::Context> context(const UUID& of) const override;
    // The extensions' open native connections and where their hosts are found.
    NativePorts& nativePorts() { return *nativePorts_; }

    // The store whose registry answers the questions.
    Browser& browser() override { return browser_; }
    // Permission questions waiting for the user, in the order they arrived.
    const std::vector<ExtensionPermissionRequest>& permissionRequests() const;
    // Emitted after a request was queued or left the queue.
    sigc::signal<void()>& permissionRequestsChanged() override { return permissionRequestsChanged_; }
    // Ends a pending request and answers the engine with what the registry
    // allows of it now; a request already finished changes nothing.
    void finish(const ExtensionPermissionRequest& request);
    // Emitted after a context was loaded, replaced or removed.
    sigc::signal<void()>& contextsChanged() override { return contextsChanged_; }

    // Registers the main window; only it is shown to the extensions.
    void didOpenWindow(GtkWindow* window);
    // Registers or forgets one tab's web view.
    void didOpen(WebKitWebView* view, const UUID& tabID, const UUID& profileID);
    void didClose(WebKitWebView* view);
    // Runs the extension command bound to the key; true when one matched.
    bool performCommand(guint keyval, GdkModifierType modifiers);
    // Whether the window shows the open popup's view.
    bool isPopupWindow(GtkWindow* window) const;

    // A click on the extension's icon: runs its action or opens its popup;
    // a click on the icon of the popup that is open (or closed just now) only closes it.
    void performAction(const UUID& of);
    // The action's look for the active tab; none without a loaded context or action.
    std::optional<ExtensionAppearance> appearance(const UUID& of) const;
    // The open popup, and a signal after it opened, resized or closed.
    const std::optional<ExtensionPopup>& popup() const override;
    sigc::signal<void()>& popupChanged() override { return popupChanged_; }
    // Emitted when an action's look may have changed.
    sigc::signal<void()>& actionsChanged() override { return actionsChanged_; }
    void closePopup() override;
    bool hasOptionsPage(const UUID& of) const;
    void openOptionsPage(const UUID& of);
    // The entries the extension adds to its action's menu, and a click on one (for the active tab).
    std::vector<engine::ActionMenuItem> actionMenuItems(const UUID& of) const;
    void performActionMenuItem(const UUID& of, const std::string& item);

    // The popup's content size, as the page reports it: the evaluated
    // answer, none when the evaluation failed.
    using PopupMeasurement = std::function<void(WebKitWebView*, std::function<void(std::optional<std::string> json)>)>;
    // Replaces the main-loop clock and waits and the script measurement (for tests).
    void setTimers(std::unique_ptr<ExtensionTimers> timers, PopupMeasurement measure);
    // Backgrounds held at start go now, as when a page has loaded.
    void letBackgroundsGo();

private:
    // What the parts reach of the manager.
    ExtensionHub& hub() { return *this; }
    const Logger& logger() const override { return logger_; }
    const AppPaths& paths() const override { return paths_; }
    Lifetime::Observer observer() const override { return lifetime_.observer(); }
    Controllers& controllers() override { return controllers_; }
    Contexts& contexts() override { return contexts_; }
    ExtensionsFolder& extensionsFolder() override { return folder_; }
    std::map<UUID, std::string>& loadedVersions() override { return loadedVersions_; }
    ExtensionTabs& tabs() override { return *tabs_; }
    ExtensionInstaller& installer() override { return *installer_; }
    ExtensionPermissionRequests& permissionQueue() override { return *permissionRequests_; }

    // What the controllers ask, answered by the part that knows.
    std::vector<std::shared_ptr<engine::Window>> openWindows(engine::Controller&, engine::Context&) override;
    std::shared_ptr<engine::Window> focusedWindow(engine::Controller&, engine::Context&) override;
    void didUpdateAction(engine::Controller&, const std::shared_ptr<engine::Action>& action,
                         engine::Context& context) override;
    void presentActionPopup(engine::Controller&, const std::shared_ptr<engine::Action>& action,
                            engine::Context& context, engine::Completion done) override;
    void openOptionsPage(engine::Controller&, engine::Context& context, engine::Completion done) override;
    void promptForPermissions(engine::Controller&, const std::set<std::string>& permissions,
                              const std::shared_ptr<engine::Tab>& tab, engine::Context& context,
                              std::function<void(std::set<std::string>)> reply) override;
    void promptForPermissionMatchPatterns(engine::Controller&, const std::set<std::string>& patterns,
                                          const std::shared_ptr<engine::Tab>& tab, engine::Context& context,
                                          std::function<void(std::set<std::string>)> reply) override;
    void promptForPermissionToAccess(engine::Controller&, const std::set<std::string>& urls,
                                     const std::shared_ptr<engine::Tab>& tab, engine::Context& context,
                                     std::function<void(std::set<std::string>)> reply) override;

    std::set<UUID> installedIDs() const override;
    void deleteFilesOfUninstalledExtensions() override;
    void loadInstalledExtensions();
    void loadLater(const UUID& extensionID, const UUID& profileID);
    void loadedAtStart(const Profile& of);
    void failed(const Extension& extension, const std::string& error, bool reportingErrors) const;
    // The installed extension whose loaded context has that unique ID.
    std::optional<Extension> installedExtension(const std::string& uniqueID) const;
    engine::Controller* controllerHolding(const std::shared_ptr<engine::Context>& context) const override;
    engine::Controller* controllerHolding(const engine::Context& context) const override;
    engine::Controller* controllerOf(const UUID& profileID) const override;
    std::optional<UUID> id(const engine::Context& of) const override;
    void loadBackgrounds(const UUID& of) override;
    void pageLoaded() override;
    // The backgrounds of the extensions loaded at start wait for the first page, or a while.
    void letBackgroundsGoIn(unsigned milliseconds);
    // A failure is logged.
    void loadBackground(const std::shared_ptr<engine::Context>& context, std::function<void()> then) override;

    Browser& browser_;
    DataStore dataStore_;
    Controllers controllers_;
    Contexts contexts_;
    // The version the engine read from each loaded extension's files.
    std::map<UUID, std::string> loadedVersions_;
    AppPaths paths_;
    ExtensionsFolder folder_;
    std::unique_ptr<engine::Engine> engine_;
    bool holdingBackgrounds_ = false;
    // Per Profile: extensions still to load at start, and who waits for their rules.
    std::map<UUID, std::size_t> loadsAtStart_;
    std::map<UUID, std::vector<std::function<void()>>> waitingForRules_;
    Logger logger_;
    sigc::signal<void()> contextsChanged_;
    sigc::signal<void()> permissionRequestsChanged_;
    sigc::signal<void()> popupChanged_;
    sigc::signal<void()> actionsChanged_;
    std::unique_ptr<ExtensionTabs> tabs_;
    std::unique_ptr<ExtensionActions> actions_;
    std::unique_ptr<ExtensionPermissionRequests> permissionRequests_;
    std::unique_ptr<ExtensionInstaller> installer_;
    std::unique_ptr<ChromeWebStoreInstaller> chromeWebStore_;
    std::unique_ptr<ExtensionRemover> remover_;
    // The open native-messaging connections; they end before the controllers go.
    std::unique_ptr<NativePorts> nativePorts_;
    // Last, so it ends first: nothing that comes late reaches the parts as they go.
    Lifetime lifetime_;
};

}  // namespace korvalin
