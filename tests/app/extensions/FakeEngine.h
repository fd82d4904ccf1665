#pragma once

// An engine for the extension manager's tests: it reads any package that
// exists on disk, loads contexts the way the engine's rules say, and keeps
// each controller's stored data as a set of unique IDs the test fills.

#include <glib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/Error.h"
#include "extensions/engine/Engine.h"

namespace korvalin::apptest {

class FakeExtension : public engine::Extension {
public:
    explicit FakeExtension(std::filesystem::path files) : files(std::move(files)) {}
    std::optional<std::string> displayName() const override { return name; }
    std::string version() const override { return versionText; }
    std::set<std::string> requestedPermissions() const override { return permissions; }
    std::set<std::string> requestedPatterns() const override { return patterns; }
    bool hasBackgroundContent() const override { return false; }
    std::optional<std::string> optionsPagePath() const override { return std::nullopt; }

    std::filesystem::path files;
    std::optional<std::string> name;
    std::string versionText = "1.0";
    std::set<std::string> permissions;
    std::set<std::string> patterns;
};

class FakeContext : public engine::Context {
public:
    FakeContext(std::shared_ptr<FakeExtension> extension, const UUID& id, std::string uniqueID)
        : extension(std::move(extension)), id(id), uniqueID_(std::move(uniqueID)) {
        char* lower = g_ascii_strdown(id.string().c_str(), -1);
        baseURL_ = std::string("webkit-extension://") + lower + "/";
        g_free(lower);
    }
    const std::string& uniqueID() const override { return uniqueID_; }
    const std::string& baseURL() const override { return baseURL_; }
    bool isInspectable() const override { return inspectable; }
    void setInspectable(bool value) override { inspectable = value; }
    void setPermissionStatus(const korvalin::Extension::Permission& permission, engine::PermissionState state) override {
        statuses[permission] = state;
    }
    engine::PermissionState permissionStatus(const korvalin::Extension::Permission& permission) const override {
        auto found = statuses.find(permission);
        return found == statuses.end() ? engine::PermissionState::unknown : found->second;
    }
    void loadBackgroundContent(std::function<void()> done) override {
        if (done) done();
    }
    std::optional<std::string> optionsPageURL() const override { return std::nullopt; }
    WebViewConfiguration configuration() override {
        ++configurations;
        return {};
    }

    std::shared_ptr<FakeExtension> extension;
    UUID id;
    bool inspectable = false;
    std::map<korvalin::Extension::Permission, engine::PermissionState> statuses;
    int configurations = 0;

private:
    std::string uniqueID_;
    std::string baseURL_;
};

class FakeEngine;

class FakeController : public engine::Controller {
public:
    FakeController(FakeEngine& engine, engine::ControllerConfiguration configuration);
    ~FakeController() override;

    std::shared_ptr<engine::Extension> readExtension(const std::filesystem::path& files, const UUID&) override {
        reads.push_back(files);
        if (!std::filesystem::exists(files)) throw Error("The package is missing.");
        std::string content;
        if (std::filesystem::is_regular_file(files)) std::getline(std::ifstream(files), content);
        if (content == "broken") throw Error("The manifest is damaged.");
        // A package folder may name itself in "name", give its version in "version"
        // and list its permissions in "permissions".
        auto extension = std::make_shared<FakeExtension>(files);
        if (std::ifstream name(files / "name"); name && std::getline(name, content)) extension->name = content;
        if (std::ifstream version(files / "version"); version && std::getline(version, content))
            extension->versionText = content;
        std::ifstream permissions(files / "permissions");
        for (std::string line; std::getline(permissions, line);) extension->permissions.insert(line);
        return extension;
    }
    std::shared_ptr<engine::Context> makeContext(std::shared_ptr<engine::Extension> extension, const UUID& id,
                                                 const std::string& uniqueID) override {
        return std::make_shared<FakeContext>(std::dynamic_pointer_cast<FakeExtension>(extension), id, uniqueID);
    }
    void load(std::shared_ptr<engine::Context> context) override {
        for (const auto& other : loaded)
            if (other->uniqueID() == context->uniqueID() || other->baseURL() == context->baseURL())
                throw Error("An extension with this identifier is already loaded.");
        loaded.push_back(context);
    }
    void unload(const std::shared_ptr<engine::Context>& context) override {
        auto found = std::find(loaded.begin(), loaded.end(), context);
        if (found == loaded.end() || failUnloads) throw Error("The extension is not loaded.");
        loaded.erase(found);
        ++unloads;
    }
    std::vector<std::shared_ptr<engine::Context>> contexts() const override { return loaded; }
    void attach(WebKitUserContentManager*) override {}
    void fetchDataRecords(std::function<void(std::vector<engine::DataRecord>)> done) override {
        std::vector<engine::DataRecord> records;
        for (const auto& id : data) records.push_back({id});
        done(records);
    }
    void removeData(const std::vector<engine::DataRecord>& records, std::function<void()> done) override {
        std::vector<std::string> ids;
        for (const auto& record : records) {
            data.erase(record.uniqueID);
            ids.push_back(record.uniqueID);
        }
        removals.push_back(ids);
        // The engine answers on a later turn.
        auto later = new std::function<void()>(std::move(done));
        g_idle_add_once(
            [](gpointer data) {
                std::unique_ptr<std::function<void()>> call(static_cast<std::function<void()>*>(data));
                (*call)();
            },
            later);
    }

    void setNativeConnector(engine::NativeConnector connector) override { nativeConnector = std::move(connector); }
    void setDelegate(engine::ControllerDelegate* value) override { delegate = value; }

    FakeEngine& engine;
    engine::ControllerConfiguration configuration;
    engine::NativeConnector nativeConnector;
    engine::ControllerDelegate* delegate = nullptr;
    std::vector<std::filesystem::path> reads;
    std::vector<std::shared_ptr<engine::Context>> loaded;
    std::set<std::string> data;
    std::vector<std::vector<std::string>> removals;
    int unloads = 0;
    bool failUnloads = false;
};

class FakeEngine : public engine::Engine {
public:
    std::unique_ptr<engine::Controller> makeController(const engine::ControllerConfiguration& configuration) override {
        made.push_back(configuration);
        return std::make_unique<FakeController>(*this, configuration);
    }

    // The live controller made for a Profile's identifier (none for the default Profile).
    FakeController* controller(const std::optional<UUID>& identifier) const {
        for (auto controller : live)
            if (controller->configuration.identifier == identifier) return controller;
        return nullptr;
    }

    std::vector<engine::ControllerConfiguration> made;
    std::vector<FakeController*> live;
};

inline FakeController::FakeController(FakeEngine& engine, engine::ControllerConfiguration configuration)
    : engine(engine), configuration(std::move(configuration)) {
    engine.live.push_back(this);
}

inline FakeController::~FakeController() { std::erase(engine.live, this); }

}  // namespace korvalin::apptest
