#pragma once

#include <webkit/webkit.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "base/UUID.h"
#include "common/WebViewConfiguration.h"
#include "extensions/engine/MessagePort.h"
#include "model/Extension.h"

// What the extension manager needs of the engine: packages read from disk,
// contexts that run them, and a controller per Profile that loads contexts
// and lends their content scripts to the Profile's views. The engine itself
// has no such layer; WebKitController builds it.
namespace korvalin::engine {

enum class PermissionState { unknown, grantedExplicitly, deniedExplicitly };

class Context;
class Controller;

// What changed in a tab, as told to a controller.
enum TabChange : unsigned { loading = 1u << 1, title = 1u << 7, url = 1u << 8 };

enum class WindowState { normal, minimized, maximized, fullscreen };

class Tab;

// The browser window as extensions see it (`windows.*`). Answers are asked
// per context, so one extension's view of the window can differ from another's.
class Window {
public:
    virtual ~Window() = default;
    virtual std::vector<std::shared_ptr<Tab>> tabs(const Context& asking) const = 0;
    virtual std::shared_ptr<Tab> activeTab(const Context& asking) const = 0;
    virtual WindowState windowState(const Context& asking) const = 0;
    // Width and height only: the window system does not tell where a window is.
    virtual std::pair<int, int> size(const Context& asking) const = 0;
    virtual bool isFocused() const = 0;
    virtual bool isPrivate(const Context& asking) const = 0;
};

// One tab's web view as extensions see it (`tabs.*`).
class Tab {
public:
    virtual ~Tab() = default;
    virtual std::shared_ptr<Window> window(const Context& asking) const = 0;
    virtual WebKitWebView* webView(const Context& asking) const = 0;
    virtual std::optional<std::string> url(const Context& asking) const = 0;
    virtual std::optional<std::string> title(const Context& asking) const = 0;
    virtual bool isLoadingComplete(const Context& asking) const = 0;
    virtual bool isSelected(const Context& asking) const = 0;
    // A tab the browser lists without a view yet (restored, or unloaded while
    // idle): it loads when it is shown.
    virtual bool isDiscarded(const Context& /*asking*/) const { return false; }
    virtual bool isPinned(const Context& /*asking*/) const { return false; }
    virtual bool isMuted(const Context& /*asking*/) const { return false; }
    virtual bool isAudible(const Context& /*asking*/) const { return false; }
    // What `tabs.update` asks of the browser; each answers whether it was done.
    virtual bool activate() { return false; }
    virtual bool setPinned(bool /*pinned*/) { return false; }
    virtual bool setMuted(bool /*muted*/) { return false; }
};

// An extension's toolbar action for one tab (or its global state when the
// tab is none): manifest defaults overridden by `action.*` calls.
class Action {
public:
    virtual ~Action() = default;
    // The icon closest to `size` pixels, none when the extension has none.
    virtual GdkTexture* icon(int size) const = 0;
    virtual std::string label() const = 0;
    virtual std::string badgeText() const = 0;
    virtual bool isEnabled() const = 0;
    virtual bool presentsPopup() const = 0;
    // The popup's view while the engine has one (made by `performAction`).
    virtual WebKitWebView* popupWebView() const = 0;
    // Drops the popup's view; the engine's own closing of its popup.
    virtual void closePopup() = 0;
};

// A keyboard command an extension declares.
class Command {
public:
    virtual ~Command() = default;
    virtual const std::string& identifier() const = 0;
};

// Called with no text on success, else with the error's text.
using Completion = std::function<void(const std::optional<std::string>& error)>;

// What a controller asks of the browser (one delegate per controller).
class ControllerDelegate {
public:
    virtual ~ControllerDelegate() = default;
    virtual std::vector<std::shared_ptr<Window>> openWindows(Controller& controller, Context& context) = 0;
    virtual std::shared_ptr<Window> focusedWindow(Controller& controller, Context& context) = 0;
    // An action's state changed (icon, title, badge, enabled, popup).
    virtual void didUpdateAction(Controller& controller, const std::shared_ptr<Action>& action, Context& context) = 0;
    virtual void presentActionPopup(Controller& controller, const std::shared_ptr<Action>& action, Context& context,
                                    Completion done) = 0;
    virtual void openOptionsPage(Controller& controller, Context& context, Completion done) = 0;
    // The three permission questions: each answers with the granted subset.
    virtual void promptForPermissions(Controller& controller, const std::set<std::string>& permissions,
                                      const std::shared_ptr<Tab>& tab, Context& context,
                                      std::function<void(std::set<std::string>)> reply) = 0;
    virtual void promptForPermissionMatchPatterns(Controller& controller, const std::set<std::string>& patterns,
                                                  const std::shared_ptr<Tab>& tab, Context& context,
                                                  std::function<void(std::set<std::string>)> reply) = 0;
    virtual void promptForPermissionToAccess(Controller& controller, const std::set<std::string>& urls,
                                             const std::shared_ptr<Tab>& tab, Context& context,
                                             std::function<void(std::set<std::string>)> reply) = 0;
};

// One read extension package.
class Extension {
public:
    virtual ~Extension() = default;
    // Absent when the manifest has no name.
    virtual std::optional<std::string> displayName() const = 0;
    virtual std::string version() const = 0;
    virtual std::set<std::string> requestedPermissions() const = 0;
    virtual std::set<std::string> requestedPatterns() const = 0;
    virtual bool hasBackgroundContent() const = 0;
    virtual std::optional<std::string> optionsPagePath() const = 0;
};

// The stored data of one extension context in a controller.
struct DataRecord {
    std::string uniqueID;
    friend bool operator==(const DataRecord&, const DataRecord&) = default;
};

// An entry an extension adds to its action's menu in the extensions menu.
struct ActionMenuItem {
    std::string id;
    std::string title;  // plain text
    bool enabled = true;
};

// One extension as loaded (or to be loaded) into a controller.
class Context {
public:
    virtual ~Context() = default;
    virtual const std::string& uniqueID() const = 0;
    // "webkit-extension://<lower-case UUID>/".
    virtual const std::string& baseURL() const = 0;
    virtual bool isInspectable() const = 0;
    virtual void setInspectable(bool inspectable) = 0;
    virtual void setPermissionStatus(const korvalin::Extension::Permission& permission, PermissionState state) = 0;
    virtual PermissionState permissionStatus(const korvalin::Extension::Permission& permission) const = 0;
    // Starts the background page or worker once; `done` runs when it has started (at once after that),
    // or with the error when it could not start.
    virtual void loadBackgroundContent(Completion done) = 0;
    virtual std::optional<std::string> optionsPageURL() const = 0;
    // A fresh configuration for one view of the extension's own pages.
    virtual WebViewConfiguration configuration() = 0;

    // False once its background was ended (past its memory limit): it runs
    // no more until the next start, action or none.
    virtual bool isRunning() const { return true; }
    // The action as it stands for the tab (its global state for none); none
    // when the manifest declares no action.
    virtual std::shared_ptr<Action> action(const std::shared_ptr<Tab>&) { return nullptr; }
    // A click on the action: `onClicked`, or the popup made and presented
    // through the delegate.
    virtual void performAction(const std::shared_ptr<Tab>&) {}
    // The command bound to the key (keyval and Ctrl, Alt, Shift), if any.
    virtual std::shared_ptr<Command> command(guint /*keyval*/, GdkModifierType /*modifiers*/) { return nullptr; }
    // Sends `commands.onCommand`.
    virtual void performCommand(const std::shared_ptr<Command>&) {}
    // The entries of the action's menu, in order.
    virtual std::vector<ActionMenuItem> actionMenuItems() const { return {}; }
    // A click on one of them, with the tab it acts on.
    virtual void performActionMenuItem(const std::string& /*id*/, const std::shared_ptr<Tab>&) {}
    // What of the extension is not working, as sentences for the user.
    virtual std::vector<std::string> problems() const { return {}; }
};

// The extensions of one Profile.
class Controller {
public:
    virtual ~Controller() = default;
    // Reads a package folder or zip file. Throws Error with the reason.
    virtual std::shared_ptr<Extension> readExtension(const std::filesystem::path& files, const UUID& id) = 0;
    virtual std::shared_ptr<Context> makeContext(std::shared_ptr<Extension> extension, const UUID& id,
                                                 const std::string& uniqueID) = 0;
    // Throws Error when the context cannot be loaded (another with its ID is).
    virtual void load(std::shared_ptr<Context> context) = 0;
    virtual void unload(const std::shared_ptr<Context>& context) = 0;
    virtual std::vector<std::shared_ptr<Context>> contexts() const = 0;
    // While held, a context loaded does not start its background until it is
    // asked for; letting go starts the backgrounds of those loaded meanwhile.
    virtual void holdBackgrounds(bool /*held*/) {}
    // Lends the loaded extensions' content scripts to one tab's content manager.
    virtual void attach(WebKitUserContentManager* manager) = 0;
    // Runs `then` once the network rules the extensions loaded had last time are
    // in place again, where they are being loaded as they were compiled (quick),
    // so that a page loaded then is filtered from its first request.
    virtual void whenRulesRestored(std::function<void()> then) { then(); }

    // Stored extension data (local, session and sync storage, and the
    // extension origin's website data), always the three kinds together.
    virtual void fetchDataRecords(std::function<void(std::vector<DataRecord>)> done) = 0;
    virtual void removeData(const std::vector<DataRecord>& records, std::function<void()> done) = 0;
    // Who answers the extensions' native connections; none answers by default.
    virtual void setNativeConnector(NativeConnector) {}

    // Who answers the controller's questions; it outlives the controller.
    virtual void setDelegate(ControllerDelegate*) {}
    // Notices of the browser window and its tabs.
    virtual void didOpenWindow(const std::shared_ptr<Window>&) {}
    // None when the window lost the focus.
    virtual void didFocusWindow(const std::shared_ptr<Window>&) {}
    virtual void didOpenTab(const std::shared_ptr<Tab>&) {}
    virtual void didActivateTab(const std::shared_ptr<Tab>& /*tab*/, const std::shared_ptr<Tab>& /*previous*/) {}
    virtual void didCloseTab(const std::shared_ptr<Tab>& /*tab*/, bool /*windowIsClosing*/) {}
    // The tab has a new web view (it loaded again, or moved into or out of an extension's pages).
    virtual void didChangeTabView(const std::shared_ptr<Tab>& /*tab*/) {}
    // `changes` holds `TabChange` bits.
    virtual void didChangeTabProperties(unsigned /*changes*/, const std::shared_ptr<Tab>&) {}
};

// How a Profile's controller is made: the default Profile has no identifier.
struct ControllerConfiguration {
    std::optional<UUID> identifier;
    WebKitNetworkSession* defaultDataStore = nullptr;
};

// Makes the controllers.
class Engine {
public:
    virtual ~Engine() = default;
    virtual std::unique_ptr<Controller> makeController(const ControllerConfiguration& configuration) = 0;
    // Drops what the engine keeps of extensions outside `installed` (unpacked copies of their packages).
    virtual void forgetExtensionsExcept(const std::set<UUID>& /*installed*/) {}
};

}  // namespace korvalin::engine
