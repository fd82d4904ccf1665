/*
 * Keeps the loaded extensions of one network session in contexts_ and connects them with the
 * browser's tabs, windows, cookies and menus. An extension goes through readExtension, makeContext
 * and load, in that order; load enters it in contexts_, starts it and refreshes the content
 * scripts. After that the did... methods turn browser changes into extension events: emitToPages
 * builds the arguments for each extension that listens and sends them through bridge_. Every
 * context is made with the shared services_, whose pointers the constructor fills before a context
 * can exist.
 */
#include "extensions/engine/WebKitController.h"

#include <glib.h>

#include <set>

#include "base/Error.h"
#include "base/Log.h"
#include "extensions/engine/ServiceAPIs.h"
#include "extensions/engine/TabsAPI.h"

namespace korvalin {

// Members are initialized in the header's order, which matters here: services_ needs bridge_, and
// the filter folder is derived from unpackFolder_ after the parameter was moved into it. With
// "/cache/unpacked" the filters go to "/cache/ContentFilters", beside the unpacked copies and not
// among them. The callbacks below read contexts_, which is constructed after the parts that hold
// them, so they may run only once construction is over.
WebKitController::WebKitController(WebKitNetworkSession* session, ExtensionStorageDatabase storage,
                                   std::filesystem::path unpackFolder, std::function<void(const std::string&)> openTab,
                                   std::chrono::milliseconds workerIdleTime)
    : session_(GObjectRef<WebKitNetworkSession>::retain(session)),
      services_{session, bridge_, std::move(storage), std::move(openTab), [this] { permissionsChanged(); }},
      unpackFolder_(std::move(unpackFolder)),
      contentScripts_(bridge_),
      netRequestFilters_(unpackFolder_.parent_path() / "ContentFilters"),
      navigation_(tabs_,
                  [this](const std::string& name, const nlohmann::json& details) {
                      auto url = details.value("url", std::string());
                      // An extension hears navigation only with an explicit webNavigation grant,
                      // and not when the address is a page of another extension.
                      for (const auto& context : loaded())
                          if (context->permissionStatus(Extension::Permission::named("webNavigation")) ==
                                  engine::PermissionState::grantedExplicitly &&
                              !context->isOtherExtensionsPage(url))
                              bridge_.emit(context->uniqueID(), {name}, name, nlohmann::json::array({details}),
                                           {Bridge::Kind::page, Bridge::Kind::background});
                  }),
      contextMenus_(
          [this] {
              std::vector<ContextMenus::Extension> result;
              for (const auto& context : loaded())
                  for (const char* permission : {"contextMenus", "menus"})
                      if (context->permissionStatus(Extension::Permission::named(permission)) ==
                          engine::PermissionState::grantedExplicitly) {
                          // One entry per extension: the break keeps an extension that holds both
                          // "contextMenus" and "menus" from being listed twice. One without a
                          // display name is listed with an empty title.
                          result.push_back({context->uniqueID(), context->extension().displayName().value_or("")});
                          break;
                      }
              return result;
          },
          [this](const std::string& uniqueID, const nlohmann::json& info, const std::shared_ptr<engine::Tab>& tab) {
              // The menu names its extension by ID, so the context is looked up when the entry is
              // chosen; a choice for an extension unloaded in the meantime is dropped.
              auto found = contexts_.find(uniqueID);
              if (found == contexts_.end()) return;
              // A chosen entry is the user's gesture on its tab, as a click on the action is.
              found->second->grantActiveTab(tab);
              // Built after the grant, so that the tab's details are made with the access the
              // click has just given. Without a tab the second argument is JSON null, and
              // listeners still get two arguments.
              auto tabJSON = tab ? TabsAPI(*found->second, services_).tabJSON(tab) : nlohmann::json();
              bridge_.emit(uniqueID, {"contextMenus.onClicked"}, "contextMenus.onClicked",
                           nlohmann::json::array({info, tabJSON}), {Bridge::Kind::page, Bridge::Kind::background});
          }),
      cookieChanges_(session, [this](const nlohmann::json& change, const std::string& url) {
          // Only to extensions that may reach the cookie's site.
          for (const auto& context : loaded())
              if (context->permissionStatus(Extension::Permission::named("cookies")) ==
                      engine::PermissionState::grantedExplicitly &&
                  context->mayReach(url))
                  bridge_.emit(context->uniqueID(), {"cookies.onChanged"}, "cookies.onChanged",
                               nlohmann::json::array({change}), {Bridge::Kind::page, Bridge::Kind::background});
      }) {
    services_.controller = this;
    services_.tabs = &tabs_;
    services_.processes = &processes_;
    services_.workerIdleTime = workerIdleTime;
    // The first function has three outcomes: an empty optional when the extension is not loaded or
    // has no tab of that number, an optional holding null when the tab has no view, and otherwise
    // the content manager of the tab's view. Callers must tell the first two apart.
    bridge_.setTabs(Bridge::Tabs{[this](const std::string& extension, int id) -> std::optional<const void*> {
                                     auto context = contexts_.find(extension);
                                     if (context == contexts_.end()) return std::nullopt;
                                     auto tab = TabsAPI(*context->second, services_).tab(id);
                                     if (!tab) return std::nullopt;
                                     auto view = tab->webView(*context->second);
                                     return view ? webkit_web_view_get_user_content_manager(view) : nullptr;
                                 },
                                 [this](const std::string& extension, const void* view) -> nlohmann::json {
                                     auto context = contexts_.find(extension);
                                     if (context == contexts_.end()) return nullptr;
                                     TabsAPI api(*context->second, services_);
                                     return api.tabJSON(api.tabShowing(view));
                                 }});
    services_.netRequestFilters = &netRequestFilters_;
    services_.navigation = &navigation_;
    services_.contextMenus = &contextMenus_;
    services_.cookieChanges = &cookieChanges_;
}

WebKitController::~WebKitController() {
    // All contexts are stopped before the first is released, while the bridge and the other
    // services still exist. The explicit stop() also reaches contexts that a caller of contexts()
    // still holds and that clearing the map would not destroy.
    for (auto& [id, context] : contexts_) context->stop();
    contexts_.clear();
}

std::shared_ptr<engine::Extension> WebKitController::readExtension(const std::filesystem::path& files, const UUID& id) {
    return WebKitExtension::read(files, unpackFolder_ / id.string());
}

std::shared_ptr<engine::Context> WebKitController::makeContext(std::shared_ptr<engine::Extension> extension,
                                                               const UUID& id, const std::string& uniqueID) {
    // The cast gives null both for a null pointer and for an extension of another engine, so both
    // end in the error. The new context is not in contexts_ until load is called with it.
    auto own = std::dynamic_pointer_cast<WebKitExtension>(extension);
    if (!own) throw Error("The extension was not read by this engine.");
    return std::make_shared<WebKitContext>(std::move(own), id, uniqueID, services_);
}

void WebKitController::load(std::shared_ptr<engine::Context> context) {
    auto own = std::dynamic_pointer_cast<WebKitContext>(context);
    if (!own) throw Error("The extension was not read by this engine.");
    // All checks come before the first change, so a refused context leaves the controller as it
    // was. Hosts are compared one by one because the map is keyed by unique ID only, and two
    // contexts with different IDs could still claim the same host.
    if (contexts_.count(own->uniqueID())) throw Error("An extension with this identifier is already loaded.");
    for (const auto& [id, other] : contexts_)
        if (other->host() == own->host()) throw Error("An extension with this identifier is already loaded.");
    // Tabs opened while no extension was loaded are watched from the first one on.
    if (contexts_.empty())
        for (const auto& tab : tabs_.all()) watchTab(tab, *own);
    // Entered before start() and update(), since loaded() reads contexts_: updating earlier would
    // leave out the new extension's content scripts.
    contexts_[own->uniqueID()] = own;
    own->start();
    contentScripts_.update(loaded());
    // Backgrounds run from the start, as they would to hear onInstalled and onStartup.
    if (!backgroundsHeld_) own->loadBackgroundContent({});
}

void WebKitController::holdBackgrounds(bool held) {
    // Repeating the current value does nothing, so a release loads the backgrounds once. Holding
    // only keeps later loads from starting theirs; backgrounds already running are not stopped.
    if (backgroundsHeld_ == held) return;
    backgroundsHeld_ = held;
    if (!held)
        for (const auto& context : loaded()) context->loadBackgroundContent({});
}

void WebKitController::watchTab(const std::shared_ptr<engine::Tab>& tab, const WebKitContext& asking) {
    // The view is asked for in the name of some loaded extension; callers pass whichever is at
    // hand. The same tab can come here again, after a change of its view or when a first extension
    // is loaded anew.
    auto view = tab->webView(asking);
    navigation_.watch(tab, view);
    contextMenus_.watch(view, tab);
    contentScripts_.watch(view);
}

void WebKitController::unload(const std::shared_ptr<engine::Context>& context) {
    // A null context and an unknown ID both end at end(). The comparison of pointers also refuses
    // another context object that merely has the ID of the loaded one.
    auto found = context ? contexts_.find(context->uniqueID()) : contexts_.end();
    if (found == contexts_.end() || found->second != context) throw Error("The extension is not loaded.");
    // This copy keeps the context alive past the erase. It leaves the map before stop(), so
    // whatever asks loaded() from then on no longer finds it, and the update below drops its
    // content scripts.
    auto own = found->second;
    contexts_.erase(found);
    own->stop();
    contentScripts_.update(loaded());
}

std::vector<std::shared_ptr<engine::Context>> WebKitController::contexts() const {
    std::vector<std::shared_ptr<engine::Context>> result;
    for (const auto& [id, context] : contexts_) result.push_back(context);
    return result;
}

// Returns a copy in the order of unique IDs. The shared pointers keep each context alive and the
// loop valid even if a callback loads or unloads an extension midway.
std::vector<std::shared_ptr<WebKitContext>> WebKitController::loaded() const {
    std::vector<std::shared_ptr<WebKitContext>> result;
    for (const auto& [id, context] : contexts_) result.push_back(context);
    return result;
}

void WebKitController::attach(WebKitUserContentManager* manager) {
    contentScripts_.attach(manager);
    netRequestFilters_.attach(manager);
}

void WebKitController::fetchDataRecords(std::function<void(std::vector<engine::DataRecord>)> done) {
    std::set<std::string> ids;
    try {
        // If the storage can't be read, the answer still names the loaded extensions. The set
        // merges both sources: stored a and b with loaded b and c give a, b, c.
        ids = services_.storage.uniqueIDs();
    } catch (const std::exception& error) {
        g_warning("Extension storage failed: %s", error.what());
    }
    // A loaded context may hold session values and website data of its origin.
    for (const auto& [id, context] : contexts_) ids.insert(id);
    std::vector<engine::DataRecord> records;
    for (const auto& id : ids) records.push_back({id});
    done(std::move(records));
}

void WebKitController::removeData(const std::vector<engine::DataRecord>& records, std::function<void()> done) {
    std::vector<std::string> ids;
    for (const auto& record : records) ids.push_back(record.uniqueID);
    removeNextData(std::move(ids), std::move(done));
}

// One record at a time: clearing an origin's website data waits for a page.
void WebKitController::removeNextData(std::vector<std::string> uniqueIDs, std::function<void()> done) {
    // Takes IDs from the back. Those not loaded are finished within the loop; a loaded one passes
    // the remaining IDs to its callback and returns, and the callback calls this method again.
    // With a, b, c and only b loaded, c and b lose their stored values, b's context is cleared,
    // and a follows once that is over.
    while (!uniqueIDs.empty()) {
        std::string id = std::move(uniqueIDs.back());
        uniqueIDs.pop_back();
        try {
            services_.storage.removeAll(id);
        } catch (const std::exception& error) {
            g_warning("Extension storage failed: %s", error.what());
        }
        auto found = contexts_.find(id);
        // Without a context there is nothing further to clear here, so only the stored values go.
        if (found == contexts_.end()) continue;
        // Captured by value, so the callback can check it before touching `this`. If the
        // controller is gone, the remaining IDs are left as they are, but `done` is still called
        // so that the caller doesn't wait forever.
        Lifetime::Observer alive = lifetime_.observer();
        found->second->clearStoredData(
            [this, alive, uniqueIDs = std::move(uniqueIDs), done = std::move(done)]() mutable {
                if (alive.isAlive()) {
                    removeNextData(std::move(uniqueIDs), std::move(done));
                } else if (done) {
                    done();
                }
            });
        return;
    }
    if (done) done();
}

void WebKitController::permissionsChanged() {
    contentScripts_.update(loaded());
    for (const auto& context : loaded()) context->serviceAPIs().permissionsChanged();
}

void WebKitController::emitToPages(const std::string& name, const std::function<nlohmann::json(WebKitContext&)>& args) {
    for (const auto& context : loaded()) {
        // Most events have no listener: their arguments (tab details, ...) are not worth building.
        if (!bridge_.hears(context->uniqueID(), {name}, {Bridge::Kind::page, Bridge::Kind::background})) continue;
        auto values = args(*context);
        // `args` returns JSON null to leave out a single extension, while the others still get the
        // event.
        if (values.is_null()) continue;
        bridge_.emit(context->uniqueID(), {name}, name, values, {Bridge::Kind::page, Bridge::Kind::background});
    }
}

void WebKitController::didOpenWindow(const std::shared_ptr<engine::Window>& window) {
    tabs_.setWindow(window);
    emitToPages("windows.onCreated", [&](WebKitContext& context) {
        return nlohmann::json::array({TabsAPI(context, services_).windowJSON(window, false)});
    });
}

void WebKitController::didFocusWindow(const std::shared_ptr<engine::Window>& window) {
    emitToPages("windows.onFocusChanged", [&](WebKitContext&) {
        // A null window means that no browser window has the focus.
        return nlohmann::json::array({window ? TabRegistry::windowID : TabRegistry::noWindowID});
    });
}

void WebKitController::didOpenTab(const std::shared_ptr<engine::Tab>& tab) {
    if (!tab) return;
    // The result is dropped: the call is there so that the tab has its number before it is watched
    // and announced.
    tabs_.idOf(tab);
    // With no extension loaded the tab is not watched yet; load catches up on it.
    if (!contexts_.empty()) watchTab(tab, *contexts_.begin()->second);
    emitToPages("tabs.onCreated", [&](WebKitContext& context) {
        return nlohmann::json::array({TabsAPI(context, services_).tabJSON(tab)});
    });
}

void WebKitController::didActivateTab(const std::shared_ptr<engine::Tab>& tab,
                                      const std::shared_ptr<engine::Tab>& previous) {
    if (!tab) return;
    int id = tabs_.idOf(tab);
    emitToPages("tabs.onActivated", [&](WebKitContext&) {
        nlohmann::json info = {{"tabId", id}, {"windowId", TabRegistry::windowID}};
        // Left out when there was no active tab before. Going from tab 3 to tab 7 gives tabId 7
        // and previousTabId 3.
        if (previous) info["previousTabId"] = tabs_.idOf(previous);
        return nlohmann::json::array({info});
    });
    // The active tab is the window's one highlighted tab.
    emitToPages("tabs.onHighlighted", [&](WebKitContext&) {
        // The inner braces make a list of one, so tab 7 is sent as "tabIds": [7].
        return nlohmann::json::array({{{"tabIds", {id}}, {"windowId", TabRegistry::windowID}}});
    });
}

void WebKitController::didCloseTab(const std::shared_ptr<engine::Tab>& tab, bool windowIsClosing) {
    if (!tab) return;
    // The number is read first and the tab removed from the registry last, so the contexts,
    // navigation_ and the listeners' event all deal with a tab that is still registered.
    int id = tabs_.idOf(tab);
    for (const auto& context : loaded()) context->tabClosed(id);
    navigation_.forget(tab);
    emitToPages("tabs.onRemoved", [&](WebKitContext&) {
        return nlohmann::json::array({id, {{"windowId", TabRegistry::windowID}, {"isWindowClosing", windowIsClosing}}});
    });
    tabs_.remove(tab);
}

void WebKitController::didChangeTabView(const std::shared_ptr<engine::Tab>& tab) {
    if (tab && !contexts_.empty()) watchTab(tab, *contexts_.begin()->second);
}

void WebKitController::didChangeTabProperties(unsigned changes, const std::shared_ptr<engine::Tab>& tab) {
    if (!tab) return;
    // `changes` is a set of bits, so one call can report address, title and loading together. A
    // context hears of the new address only if the tab reveals it to that context, and before its
    // onUpdated event is sent.
    if (changes & engine::TabChange::url)
        for (const auto& context : loaded())
            if (std::optional<std::string> url = tab->url(*context)) context->tabCommitted(*tab, *url);
    // A failed load's error page loads after it: for extensions, as in other browsers, the failed
    // load starts and ends once.
    bool statusChanged = changes & engine::TabChange::loading;
    // Decided once for all extensions; the first context only serves to ask the tab for its
    // loading state. The address and title parts of the event are still sent when the status is
    // held back.
    if (auto contexts = loaded(); statusChanged && !contexts.empty())
        statusChanged = !navigation_.loadsErrorPage(*tab, !tab->isLoadingComplete(*contexts.front()));
    // The return type is spelled out because the function returns both nullptr and an array, from
    // which none could be deduced.
    emitToPages("tabs.onUpdated", [&](WebKitContext& context) -> nlohmann::json {
        TabsAPI api(context, services_);
        auto json = api.tabJSON(tab);
        nlohmann::json info = nlohmann::json::object();
        if (statusChanged) info["status"] = json["status"];
        // Addresses and titles only for extensions that may see them.
        if ((changes & engine::TabChange::url) && json.contains("url")) info["url"] = json["url"];
        if ((changes & engine::TabChange::title) && json.contains("title")) info["title"] = json["title"];
        // Nothing this extension may see has changed, so it gets no event. This happens when only
        // the title changed and the tab's details leave it out for this extension.
        if (info.empty()) return nullptr;
        return nlohmann::json::array({json["id"], info, json});
    });
}

}  // namespace korvalin
