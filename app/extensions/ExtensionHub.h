#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include <sigc++/signal.h>

#include "base/Lifetime.h"
#include "base/Log.h"
#include "base/UUID.h"
#include "common/AppPaths.h"
#include "extensions/ExtensionsFolder.h"
#include "extensions/engine/Engine.h"

namespace korvalin {

class Browser;
class ExtensionInstaller;
class ExtensionPermissionRequests;
class ExtensionTabs;
struct Extension;
struct ExtensionPopup;
struct Profile;

// What the parts of the extension manager (installing, the store, removal,
// actions, permission questions, tabs) reach of the manager that owns them:
// its controllers and loaded contexts, loading backgrounds, its signals and
// each other. The rest of the manager stays its own.
class ExtensionHub {
public:
    using Controllers = std::map<UUID, std::unique_ptr<engine::Controller>>;
    using Contexts = std::map<UUID, std::shared_ptr<engine::Context>>;

    virtual Browser& browser() = 0;
    virtual const Logger& logger() const = 0;
    virtual const AppPaths& paths() const = 0;
    // Alive while the manager is: callbacks that come late check it first.
    virtual Lifetime::Observer observer() const = 0;

    // One controller per Profile by Profile ID, and each installed extension's loaded context.
    virtual Controllers& controllers() = 0;
    virtual Contexts& contexts() = 0;
    // Where the installed extensions' files are kept.
    virtual ExtensionsFolder& extensionsFolder() = 0;
    // The version the engine read from each loaded extension's files.
    virtual std::map<UUID, std::string>& loadedVersions() = 0;
    // The Profile's controller, made on first use.
    virtual engine::Controller& controller(const Profile& of) = 0;
    // The Profile's controller if it was made.
    virtual engine::Controller* controllerOf(const UUID& profileID) const = 0;
    // The controller that has the context loaded, if any.
    virtual engine::Controller* controllerHolding(const std::shared_ptr<engine::Context>& context) const = 0;
    virtual engine::Controller* controllerHolding(const engine::Context& context) const = 0;
    virtual std::shared_ptr<engine::Context> context(const UUID& of) const = 0;
    // The installed extension whose loaded context this is.
    virtual std::optional<UUID> id(const engine::Context& of) const = 0;

    // Loads or reloads an installed extension; with `reportingErrors` a failure is also thrown.
    virtual void run(const Extension& extension, const Profile& of, bool reportingErrors) = 0;
    // Starts the context's background; `then` runs when it has started or failed.
    virtual void loadBackground(const std::shared_ptr<engine::Context>& context, std::function<void()> then) = 0;
    // Starts the backgrounds of the Profile's loaded extensions.
    virtual void loadBackgrounds(const UUID& profileID) = 0;
    // A tab finished loading its page.
    virtual void pageLoaded() = 0;
    // The extensions installed in any Profile.
    virtual std::set<UUID> installedIDs() const = 0;
    virtual void deleteFilesOfUninstalledExtensions() = 0;

    virtual const std::optional<ExtensionPopup>& popup() const = 0;
    virtual void closePopup() = 0;

    virtual sigc::signal<void()>& contextsChanged() = 0;
    virtual sigc::signal<void()>& permissionRequestsChanged() = 0;
    virtual sigc::signal<void()>& popupChanged() = 0;
    virtual sigc::signal<void()>& actionsChanged() = 0;

    // The other parts.
    virtual ExtensionTabs& tabs() = 0;
    virtual ExtensionInstaller& installer() = 0;
    virtual ExtensionPermissionRequests& permissionQueue() = 0;

protected:
    ~ExtensionHub() = default;
};

}  // namespace korvalin
