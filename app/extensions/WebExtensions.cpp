// The manager's storage and loading: the extensions folder, one controller
// per Profile, loading one extension and the pages of loaded extensions. The
// rest it hands to its parts: installing, the store, removal, actions and
// popups, permission questions, and the window and tabs the engine sees.
#include "extensions/WebExtensions.h"

#include <glib.h>

#include <system_error>

#include "base/Error.h"
#include "extensions/ChromeWebStoreInstaller.h"
#include "extensions/ExtensionActions.h"
#include "extensions/ExtensionInstaller.h"
#include "extensions/ExtensionPermissionRequests.h"
#include "extensions/ExtensionRemover.h"
#include "extensions/ExtensionTabs.h"
#include "extensions/ExtensionWindow.h"
#include "extensions/HostAccess.h"
#include "extensions/MatchPattern.h"
#include "extensions/NativeMessaging.h"
#include "store/Browser.h"

namespace korvalin {

namespace {
constexpr std::string_view category = "WebExtensions";
}  // namespace

// The parts are built while this object is still under construction, and the ExtensionTabs
// constructor already calls back through hub() for the browser and its state. Whatever a part's
// constructor asks for must therefore be initialized before that part.
WebExtensions::WebExtensions(Browser& browser, DataStore dataStore, AppPaths paths,
                             std::unique_ptr<engine::Engine> engine, Logger logger)
    : browser_(browser),
      dataStore_(std::move(dataStore)),
      paths_(std::move(paths)),
      folder_(paths_.dataFolder / "Extensions"),
      engine_(std::move(engine)),
      logger_(std::move(logger)),
      tabs_(std::make_unique<ExtensionTabs>(hub())),
      actions_(std::make_unique<ExtensionActions>(hub())),
      permissionRequests_(std::make_unique<ExtensionPermissionRequests>(hub())),
      installer_(std::make_unique<ExtensionInstaller>(hub())),
      chromeWebStore_(std::make_unique<ChromeWebStoreInstaller>(hub())),
      remover_(std::make_unique<ExtensionRemover>(hub())),
      nativePorts_(
          std::make_unique<NativePorts>([this](const std::string& context) { return installedExtension(context); },
                                        NativeMessaging::defaultHostFolders(), logger_)) {
    // A Private Window's store holds no extensions, and the folder belongs to the main store's.
    if (browser_.isPrivate()) return;
    deleteFilesOfUninstalledExtensions();
    loadInstalledExtensions();
}

// Defaulted here, where the headers of the parts are included, because a unique_ptr needs the
// complete type to delete what it owns.
WebExtensions::~WebExtensions() = default;

// Gathers the ids over all Profiles, so that an extension of any Profile keeps its files. An id
// listed by several Profiles appears once.
std::set<UUID> WebExtensions::installedIDs() const {
    std::set<UUID> ids;
    for (const Profile& profile : browser_.profiles())
        for (const Extension& extension : browser_.extensions(profile.id)) ids.insert(extension.id);
    return ids;
}

// Whatever the registry does not list is treated as an orphan, so this must run against the main
// store: with a registry that is empty, as a Private Window's is, every extension's files would be
// orphans.
void WebExtensions::deleteFilesOfUninstalledExtensions() {
    std::set<UUID> installed = installedIDs();
    // A folder that cannot be deleted is logged and does not stop the start.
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
        // An unreadable folder is worth an error only when some Profile has an extension that now
        // cannot load.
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
    // Starting ten backgrounds while the window draws its first page delays that
    // page; they start a moment after a tab has loaded (the page is drawn after
    // its load ends), or after a while when none does. Messages and ports to them
    // wait meanwhile, as for a background that starts.
    if (!loads.empty()) {
        // Set before any of these loads gets its turn: controller() passes the hold on to each
        // controller it makes while the flag is on.
        holdingBackgrounds_ = true;
        // This is the longest wait. If a page load ends after 1200 ms, pageLoaded arms a 500 ms
        // timer and the backgrounds go at 1700 ms; the timer set here then fires at 3000 ms and
        // finds nothing held.
        letBackgroundsGoIn(3000);
    }
    for (const auto& [extension, profile] : loads) {
        // All loads are counted now, before the first one runs, so a whenRulesRestored call made
        // in between knows it has to wait. Two extensions in a Profile give a count of 2, and its
        // callbacks go on after the second load.
        ++loadsAtStart_[profile];
        loadLater(extension, profile);
    }
}

// While loads from the start are still due for the Profile, its controller may lack extensions
// whose rules matter, so the callback is queued and loadedAtStart passes it on later. With none
// due, it goes straight to the controller, which is made if needed.
void WebExtensions::whenRulesRestored(const Profile& of, std::function<void()> then) {
    if (loadsAtStart_[of.id] > 0) {
        waitingForRules_[of.id].push_back(std::move(then));
    } else {
        controller(of).whenRulesRestored(std::move(then));
    }
}

void WebExtensions::loadedAtStart(const Profile& of) {
    auto& left = loadsAtStart_[of.id];
    // The test for 0 comes first because the count is unsigned and would wrap around. A count of 2
    // becomes 1 and returns; a count of 1 becomes 0 and releases the callbacks.
    if (left == 0 || --left > 0) return;
    // The callbacks are moved out and their entry erased before any is handed on, so one that
    // calls whenRulesRestored again cannot change the list being walked.
    auto waiting = std::move(waitingForRules_[of.id]);
    waitingForRules_.erase(of.id);
    for (auto& then : waiting) controller(of).whenRulesRestored(std::move(then));
}

// Each call adds a timer and none replaces or cancels an earlier one. The first to fire lets the
// backgrounds go, and the later ones do nothing. A timer may also outlive the manager, so it holds
// a guarded pointer that gives null by then.
void WebExtensions::letBackgroundsGoIn(unsigned milliseconds) {
    using Hold = Lifetime::Guarded<WebExtensions>;
    g_timeout_add_full(
        G_PRIORITY_DEFAULT, milliseconds,
        [](gpointer data) -> gboolean {
            if (WebExtensions* manager = static_cast<Hold*>(data)->get()) manager->letBackgroundsGo();
            return G_SOURCE_REMOVE;
        },
        new Hold(lifetime_.guard(this)), [](gpointer data) { delete static_cast<Hold*>(data); });
}

void WebExtensions::letBackgroundsGo() {
    if (!holdingBackgrounds_) return;
    // Cleared first, so controllers made from now on start without a hold and loadBackgrounds
    // stops turning requests away.
    holdingBackgrounds_ = false;
    for (const auto& [profile, controller] : controllers_) controller->holdBackgrounds(false);
}

// Called at the end of each page load, of which only those during the hold matter. The delay
// leaves the page time to be drawn, which happens after its load has ended.
void WebExtensions::pageLoaded() {
    if (holdingBackgrounds_) letBackgroundsGoIn(500);
}

// The window does not wait for its extensions: each loads on a later turn, at
// idle priority, so the window's first frames (drawn above it) come first. A
// restored tab still gets their scripts: they reach its web process before the
// page's document does.
void WebExtensions::loadLater(const UUID& extensionID, const UUID& profileID) {
    // Ids rather than the registry entries themselves: both are looked up again when the turn
    // comes, so an extension or Profile changed or removed in between is seen as it is then.
    struct Loading {
        UUID extension;
        UUID profile;
    };
    using Load = Lifetime::Guarded<WebExtensions, Loading>;
    // Each extension gets an idle source of its own, so the main loop can handle other events
    // between two loads.
    g_idle_add_full(
        G_PRIORITY_DEFAULT_IDLE,
        [](gpointer data) -> gboolean {
            auto load = static_cast<Load*>(data);
            WebExtensions* manager = load->get();
            if (!manager) return G_SOURCE_REMOVE;
            std::optional<Extension> extension = manager->browser_.extension(load->data.extension);
            std::optional<Profile> profile = manager->browser_.profile(load->data.profile);
            if (!profile) return G_SOURCE_REMOVE;
            if (!extension) {
                // An extension removed before its turn still counts as done; otherwise the
                // Profile's count would never reach 0 and its waiting callbacks would stay queued.
                manager->loadedAtStart(*profile);
                return G_SOURCE_REMOVE;
            }
            // With reporting off, run() logs its expected failures and returns. Anything else
            // thrown has to stop here, as an exception must not pass through GLib's C code.
            try {
                manager->run(*extension, *profile, false);
            } catch (const std::exception& error) {
                manager->logger_.error(category, error.what());
            }
            // Reached after a failed load too, so one broken extension does not hold up the
            // callbacks of its Profile.
            manager->loadedAtStart(*profile);
            return G_SOURCE_REMOVE;
        },
        new Load(lifetime_.guard(this, Loading{extensionID, profileID})),
        [](gpointer data) { delete static_cast<Load*>(data); });
}

// Leads from the engine's id of a context back to the registry entry. Only loaded contexts are
// searched, and one whose extension has already left the registry gives nothing.
std::optional<Extension> WebExtensions::installedExtension(const std::string& uniqueID) const {
    for (const auto& [id, context] : contexts_)
        if (context->uniqueID() == uniqueID) return browser_.extension(id);
    return std::nullopt;
}

// Finds the Profile's controller or makes it on first use; controllerOf is the lookup that never
// makes one. A new controller is set up completely before it enters controllers_, so loops over
// that map do not meet it half configured.
engine::Controller& WebExtensions::controller(const Profile& of) {
    if (auto found = controllers_.find(of.id); found != controllers_.end()) return *found->second;
    engine::ControllerConfiguration configuration;
    // The default Profile's extension data is the default; others' stays apart under their UUID.
    if (!of.isDefault) configuration.identifier = of.id;
    // Without a data store function the configuration carries null.
    configuration.defaultDataStore = dataStore_ ? dataStore_(of) : nullptr;
    std::unique_ptr<engine::Controller> made = engine_->makeController(configuration);
    // A Private Window runs no extensions, so it serves no native connections either.
    if (!browser_.isPrivate()) made->setNativeConnector(nativePorts_->connector());
    made->setDelegate(this);
    if (holdingBackgrounds_) made->holdBackgrounds(true);
    // A controller made after the window was registered learns of it now.
    if (tabs_->window()) made->didOpenWindow(tabs_->window());
    return *(controllers_[of.id] = std::move(made));
}

// Logs in every case but throws only when the caller wants errors. In the other case it comes
// back, so each call in run() is followed by a return.
void WebExtensions::failed(const Extension& extension, const std::string& error, bool reportingErrors) const {
    logger_.error(category, "Loading Extension " + extension.name + " failed: " + error);
    if (reportingErrors) throw Error(error);
}

// Loads an extension into the Profile's controller, replacing a context it already has. The new
// files are read and their context built before the old one is touched, so an update that cannot
// be read leaves the running extension in place. The maps are changed only once the new context
// has loaded.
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
        context =
            controller.makeContext(read, extension.id, extension.chromeWebStoreID.value_or(extension.id.string()));
    } catch (const std::exception& error) {
        failed(extension, error.what(), reportingErrors);
        return;
    }
    context->setInspectable(true);
    // Refused after allowed, so a permission in both ends denied.
    auto apply = [&](const std::set<Extension::Permission>& permissions, engine::PermissionState state) {
        for (const Extension::Permission& permission : permissions) {
            // A permission without a site pattern is set as it is. One whose pattern does not
            // parse is skipped without an error, so a single bad entry does not keep the others
            // from applying.
            if (const std::string* pattern = permission.sitesMatching(); pattern && !MatchPattern::parse(*pattern))
                continue;
            context->setPermissionStatus(permission, state);
        }
    };
    // Both sets are applied before the context is loaded, so the extension never runs without the
    // user's decisions.
    apply(extension.allowed, engine::PermissionState::grantedExplicitly);
    apply(extension.refused, engine::PermissionState::deniedExplicitly);

    if (auto old = contexts_.find(extension.id); old != contexts_.end()) {
        // The popup shows a page of the old context, so it closes before that context is unloaded.
        if (popup() && popup()->extensionID == extension.id) closePopup();
        // The holder is searched for among all controllers, as the old context need not be in the
        // one now being loaded into.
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
    // Both maps are up to date before the signal goes out, so a listener that asks for the context
    // finds the new one.
    contexts_[extension.id] = context;
    loadedVersions_[extension.id] = version;
    contextsChanged_.emit();
}

engine::Controller* WebExtensions::controllerHolding(const std::shared_ptr<engine::Context>& context) const {
    return context ? controllerHolding(*context) : nullptr;
}

// Compares addresses against what each controller has loaded now, so a context that is built but
// not loaded, or already unloaded, has no holder. The returned pointer stays owned by
// controllers_.
engine::Controller* WebExtensions::controllerHolding(const engine::Context& context) const {
    for (const auto& [profile, controller] : controllers_)
        for (const auto& loaded : controller->contexts())
            if (loaded.get() == &context) return controller.get();
    return nullptr;
}

// Null means that nothing has needed a controller for this Profile yet, or that it is gone;
// callers then skip their report instead of making one.
engine::Controller* WebExtensions::controllerOf(const UUID& profileID) const {
    auto found = controllers_.find(profileID);
    return found == controllers_.end() ? nullptr : found->second.get();
}

// The reverse of context(), by identity: once run() has put a new context in an extension's place,
// the old one no longer has an id.
std::optional<UUID> WebExtensions::id(const engine::Context& of) const {
    for (const auto& [id, context] : contexts_)
        if (context.get() == &of) return id;
    return std::nullopt;
}

// Every request starts new loads; the engine starts each background once.
void WebExtensions::loadBackgrounds(const UUID& of) {
    // A request during the hold is dropped rather than remembered.
    if (holdingBackgrounds_) return;
    if (engine::Controller* controller = controllerOf(of))
        for (const auto& context : controller->contexts()) loadBackground(context, {});
}

// The answer can arrive after the manager is gone, so `alive` is checked before anything reached
// through `this`. After a failed load `then` still runs, and the error is only logged; with the
// manager gone it does not run.
void WebExtensions::loadBackground(const std::shared_ptr<engine::Context>& context, std::function<void()> then) {
    context->loadBackgroundContent(
        [alive = lifetime_.observer(), this, then = std::move(then)](const std::optional<std::string>& error) {
            if (!alive.isAlive()) return;
            if (error) logger_.error("WebExtensions", "Loading an Extension's background failed: " + *error);
            if (then) then();
        });
}

std::shared_ptr<engine::Context> WebExtensions::context(const UUID& of) const {
    auto found = contexts_.find(of);
    return found == contexts_.end() ? nullptr : found->second;
}

// An extension's pages need the configuration of their own context, found by the base URL the
// address starts with. An ordinary web address, or a page of an extension that is not loaded,
// gives none.
std::optional<WebViewConfiguration> WebExtensions::configuration(const URL& forPageAt) const {
    const std::string& address = forPageAt.absoluteString();
    for (const auto& [id, context] : contexts_)
        if (address.starts_with(context->baseURL())) return context->configuration();
    return std::nullopt;
}

// Uses the same match as configuration(), but returns the base URL all pages of that extension
// share, not the address asked about.
std::optional<std::string> WebExtensions::extensionPagesOf(const std::string& address) const {
    for (const auto& [id, context] : contexts_)
        if (address.starts_with(context->baseURL())) return context->baseURL();
    return std::nullopt;
}

// Joins the named permissions and the site patterns an extension requests in one set, which drops
// duplicates and gives the same kind of value as the `allowed` and `refused` sets that run()
// applies.
std::set<Extension::Permission> WebExtensions::permissions(const engine::Extension& requestedBy) {
    std::set<Extension::Permission> result;
    for (const std::string& name : requestedBy.requestedPermissions())
        result.insert(Extension::Permission::named(name));
    for (const std::string& pattern : requestedBy.requestedPatterns())
        result.insert(Extension::Permission::sites(pattern));
    return result;
}

Extension::Permission WebExtensions::sitePermission(const URL& url) {
    return Extension::Permission::sites(sitePattern(url));
}

// What callers ask of the parts.

void WebExtensions::installExtension(const std::filesystem::path& from, Confirm confirm, Finished done) {
    // The extension goes to the Profile of the Space that is active when this is called.
    installer_->install(from, browser_.activeSpace().profileID, std::nullopt, std::move(confirm), std::move(done));
}

void WebExtensions::installExtensionFromChromeWebStore(const std::string& link, Confirm confirm, Finished done) {
    chromeWebStore_->install(link, std::move(confirm), std::move(done));
}

void WebExtensions::updateExtensionsFromChromeWebStore(Confirm confirm, std::function<void()> done) {
    chromeWebStore_->updateAll(std::move(confirm), std::move(done));
}

const ChromeWebStore::Endpoints& WebExtensions::chromeWebStoreEndpoints() const {
    return chromeWebStore_->endpoints();
}

void WebExtensions::useChromeWebStore(ChromeWebStore::Endpoints endpoints, std::filesystem::path temporaryFolder) {
    chromeWebStore_->use(std::move(endpoints), std::move(temporaryFolder));
}

void WebExtensions::removeExtension(const UUID& id, std::function<void()> done) {
    remover_->remove(id, std::move(done));
}

void WebExtensions::removeUninstalledExtensions(std::function<void()> done) {
    remover_->removeUninstalled(std::move(done));
}

const std::vector<ExtensionPermissionRequest>& WebExtensions::permissionRequests() const {
    return permissionRequests_->pending();
}

void WebExtensions::finish(const ExtensionPermissionRequest& request) {
    permissionRequests_->finish(request);
}

void WebExtensions::didOpenWindow(GtkWindow* window) {
    tabs_->didOpenWindow(window);
}

void WebExtensions::didOpen(WebKitWebView* view, const UUID& tabID, const UUID& profileID) {
    tabs_->didOpen(view, tabID, profileID);
}

void WebExtensions::didClose(WebKitWebView* view) {
    tabs_->didClose(view);
}

bool WebExtensions::performCommand(guint keyval, GdkModifierType modifiers) {
    return actions_->performCommand(keyval, modifiers);
}

bool WebExtensions::isPopupWindow(GtkWindow* window) const {
    return actions_->isPopupWindow(window);
}

void WebExtensions::performAction(const UUID& of) {
    actions_->performAction(of);
}

std::optional<ExtensionAppearance> WebExtensions::appearance(const UUID& of) const {
    return actions_->appearance(of);
}

// Empty while no popup is open, so test it before reading its extension, as run() does.
const std::optional<ExtensionPopup>& WebExtensions::popup() const {
    return actions_->popup();
}

void WebExtensions::closePopup() {
    actions_->closePopup();
}

bool WebExtensions::hasOptionsPage(const UUID& of) const {
    return actions_->hasOptionsPage(of);
}

void WebExtensions::openOptionsPage(const UUID& of) {
    actions_->openOptionsPage(of);
}

std::vector<engine::ActionMenuItem> WebExtensions::actionMenuItems(const UUID& of) const {
    return actions_->actionMenuItems(of);
}

void WebExtensions::performActionMenuItem(const UUID& of, const std::string& item) {
    actions_->performActionMenuItem(of, item);
}

// Lets a manual ExtensionTimers take the place of the main loop's, so the popup cycle can be
// driven without real waiting.
void WebExtensions::setTimers(std::unique_ptr<ExtensionTimers> timers, PopupMeasurement measure) {
    actions_->setTimers(std::move(timers), std::move(measure));
}

// What the controllers ask.

std::vector<std::shared_ptr<engine::Window>> WebExtensions::openWindows(engine::Controller&, engine::Context&) {
    // Every controller gets the same main window, so who asks does not matter here; the Profiles
    // are told apart when the window is asked for its tabs.
    return tabs_->openWindows();
}

std::shared_ptr<engine::Window> WebExtensions::focusedWindow(engine::Controller&, engine::Context&) {
    return tabs_->focusedWindow();
}

void WebExtensions::didUpdateAction(engine::Controller&, const std::shared_ptr<engine::Action>&, engine::Context&) {
    // The signal carries no detail, so listeners have to ask again for the appearance they show.
    actionsChanged_.emit();
}

void WebExtensions::presentActionPopup(engine::Controller&, const std::shared_ptr<engine::Action>& action,
                                       engine::Context& context, engine::Completion done) {
    actions_->presentPopup(action, context);
    // Answered as soon as presentPopup returns; what happens in the popup later does not reach
    // this completion.
    if (done) done(std::nullopt);
}

void WebExtensions::openOptionsPage(engine::Controller&, engine::Context& context, engine::Completion done) {
    // The engine speaks of contexts and the actions of registry ids, so the context is translated
    // first. The completion runs even when it has no id, so the caller is not left waiting.
    if (std::optional<UUID> extensionID = id(context)) openOptionsPage(*extensionID);
    if (done) done(std::nullopt);
}

void WebExtensions::promptForPermissions(engine::Controller&, const std::set<std::string>& permissions,
                                         const std::shared_ptr<engine::Tab>&, engine::Context& context,
                                         std::function<void(std::set<std::string>)> reply) {
    // The question concerns the extension as a whole, so the tab it came from is not passed on.
    // With `reply` the duty to answer moves to permissionRequests_; the same holds for the two
    // prompts below.
    permissionRequests_->askForPermissions(permissions, context, std::move(reply));
}

void WebExtensions::promptForPermissionMatchPatterns(engine::Controller&, const std::set<std::string>& patterns,
                                                     const std::shared_ptr<engine::Tab>&, engine::Context& context,
                                                     std::function<void(std::set<std::string>)> reply) {
    permissionRequests_->askForMatchPatterns(patterns, context, std::move(reply));
}

void WebExtensions::promptForPermissionToAccess(engine::Controller&, const std::set<std::string>& urls,
                                                const std::shared_ptr<engine::Tab>&, engine::Context& context,
                                                std::function<void(std::set<std::string>)> reply) {
    permissionRequests_->askForAccess(urls, context, std::move(reply));
}

}  // namespace korvalin
