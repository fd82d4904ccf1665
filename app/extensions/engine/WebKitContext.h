#pragma once

#include <webkit/webkit.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/Log.h"
#include "extensions/MatchPattern.h"
#include "extensions/engine/AccessAPIs.h"
#include "extensions/engine/BackgroundHost.h"
#include "extensions/engine/Bridge.h"
#include "extensions/engine/Engine.h"
#include "extensions/engine/WebKitCommand.h"
#include "extensions/engine/WebKitExtension.h"
#include "storage/ExtensionStorageDatabase.h"

namespace korvalin {

class ExtensionProcesses;
class ContextMenus;
class CookieChanges;
class NavigationEvents;
class NetRequestFilters;
class NotificationCenter;
class ServiceAPIs;
class StorageAPI;
class TabRegistry;
class WorkerLifetime;
class WebKitActions;

// What a context shares with the other contexts of its Profile.
struct ProfileServices {
    WebKitNetworkSession* session;
    Bridge& bridge;
    ExtensionStorageDatabase storage;
    // Opens an address in a new tab (links that would leave an extension view).
    std::function<void(const std::string& url)> openTab;
    // Rebuilds the content scripts after a grant.
    std::function<void()> permissionsChanged;
    // The controller, who answers its questions (none until set), and its window and tabs.
    engine::Controller* controller = nullptr;
    engine::ControllerDelegate* delegate = nullptr;
    TabRegistry* tabs = nullptr;
    // Where backgrounds run: processes of their own with a memory limit (the default context when null).
    ExtensionProcesses* processes = nullptr;
    // The Profile's content filters of network rules (none: rules are kept but act nowhere).
    NetRequestFilters* netRequestFilters = nullptr;
    // The tabs' navigation events (none: webNavigation knows no frames).
    NavigationEvents* navigation = nullptr;
    // The items extensions add to the tabs' context menus.
    ContextMenus* contextMenus = nullptr;
    // How long a service worker may have nothing to do before it is stopped.
    std::chrono::milliseconds workerIdleTime{30'000};
    // How long a service worker may leave an event unanswered while it runs before it is stopped.
    std::chrono::milliseconds workerAnswerTime{300'000};
    // The shortest alarm period and delay: shorter ones are raised to it.
    std::chrono::milliseconds shortestAlarm{30'000};
    // What the extension layer reports on its own (category "WebExtensions").
    Logger log = Logger();
    // The Profile's cookie changes, followed once an extension may hear them.
    CookieChanges* cookieChanges = nullptr;
    // The desktop's notifications, asked for when needed (none: extensions post none).
    std::function<NotificationCenter*()> notifications = {};
};

// One extension loaded into one Profile: its identity, permission status,
// the views of its own pages (each with its own content manager and token),
// its background, and the calls of its `chrome.*` objects.
class WebKitContext : public engine::Context, public std::enable_shared_from_this<WebKitContext> {
public:
    WebKitContext(std::shared_ptr<WebKitExtension> extension, const UUID& id, std::string uniqueID,
                  ProfileServices& services);
    ~WebKitContext() override;

    const std::string& uniqueID() const override { return uniqueID_; }
    const std::string& baseURL() const override { return baseURL_; }
    bool isInspectable() const override { return inspectable_; }
    void setInspectable(bool inspectable) override { inspectable_ = inspectable; }
    void setPermissionStatus(const Extension::Permission& permission, engine::PermissionState state) override;
    engine::PermissionState permissionStatus(const Extension::Permission& permission) const override;
    void loadBackgroundContent(engine::Completion done) override;
    std::optional<std::string> optionsPageURL() const override;
    WebViewConfiguration configuration() override;
    std::shared_ptr<engine::Action> action(const std::shared_ptr<engine::Tab>& tab) override;
    void performAction(const std::shared_ptr<engine::Tab>& tab) override;
    std::shared_ptr<engine::Command> command(guint keyval, GdkModifierType modifiers) override;
    void performCommand(const std::shared_ptr<engine::Command>& command) override;
    std::vector<engine::ActionMenuItem> actionMenuItems() const override;
    std::vector<std::string> problems() const override;
    void performActionMenuItem(const std::string& id, const std::shared_ptr<engine::Tab>& tab) override;

    // The lower-case UUID: the host of every address of the extension.
    const std::string& host() const { return host_; }
    const UUID& id() const { return id_; }
    const WebKitExtension& extension() const { return *extension_; }
    // Valid granted and denied site patterns.
    std::vector<MatchPattern> grantedPatterns() const;
    std::vector<MatchPattern> deniedPatterns() const;
    // Whether the granted sites, less the denied ones, cover an address.
    bool mayReach(std::string_view url) const;
    // Whether an address is another extension's page, which this one never learns of.
    bool isOtherExtensionsPage(std::string_view url) const;
    // Origins that extension pages may fetch without CORS headers.
    std::vector<std::string> corsAllowList() const;
    // The manifest's content scripts, then those the extension registered while running.
    std::vector<ExtensionManifest::ContentScript> contentScripts() const;

    // Starts serving and answering; called by the controller's load.
    void start();
    // Stops everything and closes the background; the views it made stay inert.
    void stop();

    // A configuration for the background view (tokens know it as such).
    WebViewConfiguration configuration(Bridge::Kind kind);
    // The extension-page API for its documents framed in other pages, which
    // reach the program through the page world's `handler` with `token`.
    std::string framedPageScript(const char* handler, const std::string& token) const;
    // Keeps an own view on the extension: other main-frame links open tabs, and it
    // can reach the servers it was granted.
    void adoptView(WebKitWebView* view);
    bool isOwnView(WebKitWebView* view) const;

    // The pages it may reach, and the user's say when it asks for one it requests.
    HostAccessGate& access() { return access_->gate(); }
    // The user's gesture on the tab (a click on the action, a command, a chosen menu entry): activeTab for it.
    void grantActiveTab(const std::shared_ptr<engine::Tab>& tab);

    // Empties its session storage and its origin's website data; `done` runs after.
    void clearStoredData(std::function<void()> done);

    // The calls that are not messaging (storage, i18n, runtime details, tabs, actions, commands).
    void handleCall(const Bridge::Call& call, Bridge::Reply reply);
    // A tab closed: what the extension set for it goes.
    void tabClosed(int tab);
    // The tab now shows this address: an activeTab grant ends with its origin.
    void tabCommitted(const engine::Tab& tab, std::string_view url) { access_->gate().didCommit(tab, url); }
    // The view running the background; null before it starts and while its worker is stopped.
    WebKitWebView* backgroundView() const;
    // False once its background ended too often to be started again.
    bool isRunning() const override { return !backgroundEnded_; }
    // Alarms, notifications, menus, navigation, cookies, network rules.
    ServiceAPIs& serviceAPIs() { return *serviceAPIs_; }

private:
    struct PageManager;
    static gboolean onPageMessage(WebKitUserContentManager* manager, JSCValue* value,
                                  WebKitScriptMessageReply* reply, gpointer self);
    static void managerGone(gpointer self, GObject* gone);
    std::vector<MatchPattern> patterns(engine::PermissionState state) const;
    std::string generatedPage(const std::string& name) const;
    std::string contentSecurityPolicy(WebKitWebView* view) const;
    void sendInstallEvents();
    void setCORSAllowList(WebKitWebView* view) const;
    static void ownViewGone(gpointer self, GObject* gone);
    bool handleBrowserCall(const Bridge::Call& call, Bridge::Reply& reply);
    nlohmann::json scriptConfiguration(const std::string& token, Bridge::Kind kind, const char* handler) const;
    // What every page of the extension shares: manifest and messages.
    nlohmann::json sharedConfiguration() const;
    // The background's process ended, with every background in it: a page loads again, a
    // worker on its next event, unless it ended too often.
    void backgroundEnded(const BackgroundHost::End& end);
    // Its icon says it cannot run, whether or not it has an action of its own.
    void showNotRunning();
    // Makes the background's view and loads it: at the first start, and when a stopped worker wakes.
    void startBackground();
    // As `startBackground`, from the main loop: after the engine has told every view of an
    // ended process, so the new view does not join that process.
    void startBackgroundSoon();
    // A service worker goes, idle or with `reason`; one still `inScript` takes its process
    // and every background in it along. The bridge starts it again on its next event.
    void stopWorker(const std::optional<std::string>& reason, bool inScript);
    bool hasServiceWorker() const;

    std::shared_ptr<WebKitExtension> extension_;
    UUID id_;
    std::string uniqueID_;
    std::string host_;
    std::string baseURL_;
    bool inspectable_ = true;
    bool started_ = false;
    ProfileServices& services_;
    std::map<Extension::Permission, engine::PermissionState> permissions_;
    std::map<WebKitUserContentManager*, std::unique_ptr<PageManager>> managers_;
    std::unique_ptr<BackgroundHost> background_;
    std::string backgroundNonce_;
    std::optional<std::string> backgroundError_;  // why the background could not start
    std::vector<WebKitWebView*> ownViews_;  // adopted, until they go
    std::unique_ptr<AccessAPIs> access_;
    std::shared_ptr<WebKitActions> actions_;  // none without an action in the manifest
    std::vector<std::shared_ptr<WebKitCommand>> commands_;
    // What every view of the extension shares, made with the first view.
    std::shared_ptr<WebKitUserScript> sharedScript_;
    // Ended for good: its process ended too often.
    bool backgroundEnded_ = false;
    // Whether the background running now has pulled its first events.
    bool backgroundReady_ = false;
    // When its process ended lately, oldest first.
    std::vector<std::chrono::steady_clock::time_point> backgroundEnds_;
    bool installEventsSent_ = false;
    std::unique_ptr<WorkerLifetime> workerLifetime_;  // service workers only
    std::unique_ptr<ServiceAPIs> serviceAPIs_;
    std::unique_ptr<StorageAPI> storageAPI_;
};

}  // namespace korvalin
