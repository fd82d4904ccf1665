#pragma once

#include <webkit/webkit.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>

#include "base/Lifetime.h"
#include "extensions/engine/Bridge.h"
#include "extensions/engine/ContentScripts.h"
#include "extensions/engine/ContextMenus.h"
#include "extensions/engine/CookieChanges.h"
#include "extensions/engine/Engine.h"
#include "extensions/engine/ExtensionProcesses.h"
#include "extensions/engine/NavigationEvents.h"
#include "extensions/engine/NetRequestFilters.h"
#include "extensions/engine/TabRegistry.h"
#include "extensions/engine/WebKitContext.h"

namespace korvalin {

// The extension controller of one Profile on WebKitGTK: reads packages
// (unpacking zips into the cache), loads contexts under the extension
// scheme, runs their backgrounds and lends their content scripts to the
// Profile's tab views.
class WebKitController : public engine::Controller {
public:
    static constexpr std::chrono::milliseconds defaultWorkerIdleTime{30'000};

    // `unpackFolder` holds one folder per unpacked zip, named by the
    // extension's UUID; `openTab` opens links extension views must not follow;
    // a service worker with nothing to do for `workerIdleTime` is stopped.
    WebKitController(WebKitNetworkSession* session, ExtensionStorageDatabase storage,
                     std::filesystem::path unpackFolder, std::function<void(const std::string&)> openTab = {},
                     std::chrono::milliseconds workerIdleTime = defaultWorkerIdleTime);
    ~WebKitController() override;
    WebKitController(const WebKitController&) = delete;
    WebKitController& operator=(const WebKitController&) = delete;

    std::shared_ptr<engine::Extension> readExtension(const std::filesystem::path& files, const UUID& id) override;
    std::shared_ptr<engine::Context> makeContext(std::shared_ptr<engine::Extension> extension, const UUID& id,
                                                 const std::string& uniqueID) override;
    void load(std::shared_ptr<engine::Context> context) override;
    void unload(const std::shared_ptr<engine::Context>& context) override;
    void holdBackgrounds(bool held) override;
    std::vector<std::shared_ptr<engine::Context>> contexts() const override;
    void attach(WebKitUserContentManager* manager) override;
    void whenRulesRestored(std::function<void()> then) override { netRequestFilters_.whenRestored(std::move(then)); }
    void fetchDataRecords(std::function<void(std::vector<engine::DataRecord>)> done) override;
    void removeData(const std::vector<engine::DataRecord>& records, std::function<void()> done) override;

    // After a change of a loaded context's permission status.
    void permissionsChanged();
    // Who answers the extensions' native connections.
    void setNativeConnector(engine::NativeConnector connector) override {
        bridge_.setNativeConnector(std::move(connector));
    }
    void setDelegate(engine::ControllerDelegate* delegate) override { services_.delegate = delegate; }

    void didOpenWindow(const std::shared_ptr<engine::Window>& window) override;
    void didFocusWindow(const std::shared_ptr<engine::Window>& window) override;
    void didOpenTab(const std::shared_ptr<engine::Tab>& tab) override;
    void didActivateTab(const std::shared_ptr<engine::Tab>& tab, const std::shared_ptr<engine::Tab>& previous) override;
    void didCloseTab(const std::shared_ptr<engine::Tab>& tab, bool windowIsClosing) override;
    void didChangeTabView(const std::shared_ptr<engine::Tab>& tab) override;
    void didChangeTabProperties(unsigned changes, const std::shared_ptr<engine::Tab>& tab) override;
    // The window and tabs with their ids, for calls that name tabs by number.
    TabRegistry& tabs() { return tabs_; }
    // The memory each extension background's process may use, in megabytes; set before the first background starts.
    void setBackgroundMemoryLimit(unsigned megabytes) { processes_.setMemoryLimit(megabytes); }
    // Alarms asked for sooner or more often than this wait this long; 30 seconds unless set.
    void setShortestAlarm(std::chrono::milliseconds shortest) { services_.shortestAlarm = shortest; }
    // How long a busy service worker may leave an event unanswered; 5 minutes unless set.
    void setWorkerAnswerTime(std::chrono::milliseconds time) { services_.workerAnswerTime = time; }
    void setLogger(Logger logger) { services_.log = std::move(logger); }
    NetRequestFilters& netRequestFilters() { return netRequestFilters_; }
    ContextMenus& contextMenus() { return contextMenus_; }
    CookieChanges& cookieChanges() { return cookieChanges_; }
    // Where extensions' notifications go, asked for at their first use.
    void setNotificationCenter(std::function<NotificationCenter*()> center) {
        services_.notifications = std::move(center);
    }

private:
    std::vector<std::shared_ptr<WebKitContext>> loaded() const;
    // Follows a tab's view: navigation events, menus, and its content contexts.
    void watchTab(const std::shared_ptr<engine::Tab>& tab, const WebKitContext& asking);
    void removeNextData(std::vector<std::string> uniqueIDs, std::function<void()> done);
    // Sends a `tabs.*` or `windows.*` event to every loaded extension's pages, with arguments made per extension.
    void emitToPages(const std::string& name, const std::function<nlohmann::json(WebKitContext&)>& args);

    // Held for every part below, which all work in it.
    GObjectRef<WebKitNetworkSession> session_;
    Bridge bridge_;
    TabRegistry tabs_;
    ExtensionProcesses processes_;
    ProfileServices services_;
    std::filesystem::path unpackFolder_;
    ContentScripts contentScripts_;
    NetRequestFilters netRequestFilters_;
    NavigationEvents navigation_;
    ContextMenus contextMenus_;
    CookieChanges cookieChanges_;
    std::map<std::string, std::shared_ptr<WebKitContext>> contexts_;  // by unique ID
    // Asynchronous removals find the controller gone when it is.
    Lifetime lifetime_;
    bool backgroundsHeld_ = false;
};

}  // namespace korvalin
