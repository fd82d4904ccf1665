#pragma once

#include <webkit/webkit.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/UUID.h"
#include "extensions/Extension.h"
#include "extensions/engine/MessagePort.h"
#include "web/WebViewConfiguration.h"

// What the extension manager needs of the engine: packages read from disk,
// contexts that run them, and a controller per Profile that loads contexts
// and lends their content scripts to the Profile's views. The engine itself
// has no such layer; WebKitEngine builds it.
namespace korvalin::engine {

enum class PermissionState { unknown, grantedExplicitly, deniedExplicitly };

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
    // Starts the background page or worker once; `done` runs when it has started (at once after that).
    virtual void loadBackgroundContent(std::function<void()> done) = 0;
    virtual std::optional<std::string> optionsPageURL() const = 0;
    // A fresh configuration for one view of the extension's own pages.
    virtual WebViewConfiguration configuration() = 0;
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
    // Lends the loaded extensions' content scripts to one tab's content manager.
    virtual void attach(WebKitUserContentManager* manager) = 0;

    // Stored extension data (local, session and sync storage, and the
    // extension origin's website data), always the three kinds together.
    virtual void fetchDataRecords(std::function<void(std::vector<DataRecord>)> done) = 0;
    virtual void removeData(const std::vector<DataRecord>& records, std::function<void()> done) = 0;
    // Who answers the extensions' native connections; none answers by default.
    virtual void setNativeConnector(NativeConnector) {}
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
};

}  // namespace korvalin::engine
