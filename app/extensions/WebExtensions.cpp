// The manager's storage and loading: the extensions folder, one controller
// per Profile, loading one extension and the pages of loaded extensions.
#include "extensions/WebExtensions.h"

#include <glib.h>

#include <system_error>

#include "base/Error.h"
#include "extensions/HostAccess.h"
#include "extensions/ExtensionWindow.h"
#include "extensions/MatchPattern.h"
#include "extensions/NativeMessaging.h"
#include "store/Browser.h"

namespace korvalin {

namespace {
constexpr std::string_view category = "WebExtensions";
}  // namespace

WebExtensions::WebExtensions(Browser& browser, DataStore dataStore, AppPaths paths,
                             std::unique_ptr<engine::Engine> engine, Logger logger)
    : browser_(browser),
      dataStore_(std::move(dataStore)),
      paths_(std::move(paths)),
      folder_(paths_.dataFolder / "Extensions"),
      engine_(std::move(engine)),
      logger_(std::move(logger)),
      nativePorts_(std::make_unique<NativePorts>(
          [this](const std::string& context) { return installedExtension(context); },
          NativeMessaging::defaultHostFolders(), logger_)),
      self_(std::make_shared<WebExtensions*>(this)) {
    observeFocusedTab();
    // A Private Window's store holds no extensions, and the folder belongs to the main store's.
    if (browser_.isPrivate()) return;
    deleteFilesOfUninstalledExtensions();
    loadInstalledExtensions();
}

WebExtensions::~WebExtensions() {
    self_.reset();
    focusedTabObservation_.disconnect();
    for (ExtensionTimers::ID task : popupTasks_) timers_->cancel(task);
}

std::set<UUID> WebExtensions::installedIDs() const {
    std::set<UUID> ids;
    for (const Profile& profile : browser_.profiles())
        for (const Extension& extension : browser_.extensions(profile.id)) ids.insert(extension.id);
    return ids;
}

void WebExtensions::deleteFilesOfUninstalledExtensions() {
    std::set<UUID> installed = installedIDs();
    for (const auto& failure : folder_.deleteOrphans(installed))
        logger_.error(category, "Deleting " + failure.name + " failed: " + failure.error);
    engine_->forgetExtensionsExcept(installed);
}

// Extensions whose files are definitely gone leave the registry. When the
// folder cannot be read, nothing is known of them: all stay, none loads.
void WebExtensions::loadInstalledExtensions() {
    std::string error;
    std::optional<std::set<std::string>> entries = folder_.entries(&error);
    if (!entries) {
        bool any = false;
        for (const Profile& profile : browser_.profiles()) any = any || !browser_.extensions(profile.id).empty();
        if (any) logger_.error(category, "Reading the Extensions folder failed: " + error);
        return;
    }
    std::vector<std::pair<UUID, UUID>> loads;  // extension, Profile
    for (const Profile& profile : browser_.profiles()) {
        for (const Extension& extension : browser_.extensions(profile.id)) {
            if (folder_.files(extension.id, *entries).state == ExtensionsFolder::Files::State::found) {
                loads.emplace_back(extension.id, profile.id);
            } else {
                browser_.uninstallExtension(extension.id);
            }
        }
    }
    for (const auto& [extension, profile] : loads) loadLater(extension, profile);
}

// The window does not wait for its extensions: each loads on a later turn.
void WebExtensions::loadLater(const UUID& extensionID, const UUID& profileID) {
    struct Load {
        Token token;
        UUID extension;
        UUID profile;
    };
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            auto load = static_cast<Load*>(data);
            auto self = load->token.lock();
            if (!self) return G_SOURCE_REMOVE;
            WebExtensions& manager = **self;
            std::optional<Extension> extension = manager.browser_.extension(load->extension);
            std::optional<Profile> profile = manager.browser_.profile(load->profile);
            if (!extension || !profile) return G_SOURCE_REMOVE;
            try {
                manager.run(*extension, *profile, false);
            } catch (const std::exception& error) {
                manager.logger_.error(category, error.what());
            }
            return G_SOURCE_REMOVE;
        },
        new Load{self_, extensionID, profileID}, [](gpointer data) { delete static_cast<Load*>(data); });
}

std::optional<Extension> WebExtensions::installedExtension(const std::string& uniqueID) const {
    for (const auto& [id, context] : contexts_)
        if (context->uniqueID() == uniqueID) return browser_.extension(id);
    return std::nullopt;
}

engine::Controller& WebExtensions::controller(const Profile& of) {
    if (auto found = controllers_.find(of.id); found != controllers_.end()) return *found->second;
    engine::ControllerConfiguration configuration;
    // The default Profile's extension data is the default; others' stays apart under their UUID.
    if (!of.isDefault) configuration.identifier = of.id;
    configuration.defaultDataStore = dataStore_ ? dataStore_(of) : nullptr;
    std::unique_ptr<engine::Controller> made = engine_->makeController(configuration);
    // A Private Window runs no extensions, so it serves no native connections either.
    if (!browser_.isPrivate()) made->setNativeConnector(nativePorts_->connector());
    made->setDelegate(this);
    // A controller made after the window was registered learns of it now.
    if (window_) made->didOpenWindow(window_);
    return *(controllers_[of.id] = std::move(made));
}

void WebExtensions::failed(const Extension& extension, const std::string& error, bool reportingErrors) const {
    logger_.error(category, "Loading Extension " + extension.name + " failed: " + error);
    if (reportingErrors) throw Error(error);
}

void WebExtensions::run(const Extension& extension, const Profile& of, bool reportingErrors) {
    ExtensionsFolder::Files files = folder_.files(extension.id);
    if (files.state != ExtensionsFolder::Files::State::found) {
        failed(extension,
               files.state == ExtensionsFolder::Files::State::absent
                   ? std::make_error_code(std::errc::no_such_file_or_directory).message()
                   : files.error,
               reportingErrors);
        return;
    }
    engine::Controller& controller = this->controller(of);
    std::shared_ptr<engine::Context> context;
    std::string version;
    try {
        std::shared_ptr<engine::Extension> read = controller.readExtension(files.location, extension.id);
        version = read->version();
        // A store extension keeps its engine storage across updates under its store ID.
        context = controller.makeContext(read, extension.id, extension.chromeWebStoreID.value_or(extension.id.string()));
    } catch (const std::exception& error) {
        failed(extension, error.what(), reportingErrors);
        return;
    }
    context->setInspectable(true);
    // Refused after allowed, so a permission in both ends denied.
    auto apply = [&](const std::set<Extension::Permission>& permissions, engine::PermissionState state) {
        for (const Extension::Permission& permission : permissions) {
            if (const std::string* pattern = permission.sitesMatching(); pattern && !MatchPattern::parse(*pattern))
                continue;
            context->setPermissionStatus(permission, state);
        }
    };
    apply(extension.allowed, engine::PermissionState::grantedExplicitly);
    apply(extension.refused, engine::PermissionState::deniedExplicitly);

    if (auto old = contexts_.find(extension.id); old != contexts_.end()) {
        if (popup_ && popup_->extensionID == extension.id) closePopup();
        if (engine::Controller* holder = controllerHolding(old->second)) {
            try {
                holder->unload(old->second);
            } catch (const std::exception& error) {
                failed(extension, error.what(), reportingErrors);
                return;
            }
        }
    }
    try {
        controller.load(context);
    } catch (const std::exception& error) {
        failed(extension, error.what(), reportingErrors);
        return;
    }
    contexts_[extension.id] = context;
    loadedVersions_[extension.id] = version;
    contextsChanged_.emit();
}

engine::Controller* WebExtensions::controllerHolding(const std::shared_ptr<engine::Context>& context) const {
    return context ? controllerHolding(*context) : nullptr;
}

engine::Controller* WebExtensions::controllerHolding(const engine::Context& context) const {
    for (const auto& [profile, controller] : controllers_)
        for (const auto& loaded : controller->contexts())
            if (loaded.get() == &context) return controller.get();
    return nullptr;
}

std::shared_ptr<engine::Context> WebExtensions::context(const UUID& of) const {
    auto found = contexts_.find(of);
    return found == contexts_.end() ? nullptr : found->second;
}

std::optional<WebViewConfiguration> WebExtensions::configuration(const URL& forPageAt) const {
    const std::string& address = forPageAt.absoluteString();
    for (const auto& [id, context] : contexts_)
        if (address.starts_with(context->baseURL())) return context->configuration();
    return std::nullopt;
}

std::set<Extension::Permission> WebExtensions::permissions(const engine::Extension& requestedBy) {
    std::set<Extension::Permission> result;
    for (const std::string& name : requestedBy.requestedPermissions()) result.insert(Extension::Permission::named(name));
    for (const std::string& pattern : requestedBy.requestedPatterns())
        result.insert(Extension::Permission::sites(pattern));
    return result;
}

Extension::Permission WebExtensions::sitePermission(const URL& url) {
    return Extension::Permission::sites(sitePattern(url));
}

}  // namespace korvalin
