/*
 * Stands in for the engine with in-memory objects that record the calls made on them and answer
 * from public fields a test sets. FakeEngine makes a FakeController per request; the controller
 * reads a package into a FakeExtension, wraps it in a FakeContext, and keeps that context in a
 * list from load to unload. Controllers enter themselves in the engine's live list when built and
 * leave it when destroyed, so the engine has to outlive them. Nothing here runs a real extension:
 * effects such as a popup opening come from hooks and values the test supplies.
 */
#pragma once

// An engine for the extension manager's tests: it reads any package that
// exists on disk, loads contexts the way the engine's rules say, and keeps
// each controller's stored data as a set of unique IDs the test fills.

#include <glib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/Error.h"
#include "extensions/engine/Engine.h"

namespace korvalin::apptest {

// The getters read the public fields at call time, so a test can change an extension after it was
// read or loaded. Reading a package fills in files, name, versionText and permissions; patterns
// and background keep their defaults until a test sets them.
class FakeExtension : public engine::Extension {
public:
    explicit FakeExtension(std::filesystem::path files) : files(std::move(files)) {}
    std::optional<std::string> displayName() const override { return name; }
    std::string version() const override { return versionText; }
    std::set<std::string> requestedPermissions() const override { return permissions; }
    std::set<std::string> requestedPatterns() const override { return patterns; }
    bool hasBackgroundContent() const override { return background; }
    std::optional<std::string> optionsPagePath() const override { return std::nullopt; }

    std::filesystem::path files;
    std::optional<std::string> name;
    std::string versionText = "1.0";
    std::set<std::string> permissions;
    std::set<std::string> patterns;
    bool background = false;
};

// An action whose state the test sets; its popup view is whatever the test gives.
class FakeAction : public engine::Action {
public:
    // The method is const, so recording the requested size relies on iconSizes being mutable. The
    // same texture comes back for any size, which leaves iconSizes as the way to check what was
    // asked for.
    GdkTexture* icon(int size) const override {
        iconSizes.push_back(size);
        return texture;
    }
    std::string label() const override { return title; }
    std::string badgeText() const override { return badge; }
    bool isEnabled() const override { return enabled; }
    bool presentsPopup() const override { return hasPopup; }
    WebKitWebView* popupWebView() const override { return view; }
    // Dropping the view makes popupWebView() return null from here on, while hasPopup stays as it
    // was, so presentsPopup() can still be true after a close.
    void closePopup() override {
        ++closes;
        view = nullptr;
    }

    GdkTexture* texture = nullptr;
    std::string title;
    std::string badge;
    bool enabled = true;
    bool hasPopup = false;
    // A plain pointer with no reference taken: the test keeps the web view alive for as long as it
    // is set here.
    WebKitWebView* view = nullptr;
    int closes = 0;
    mutable std::vector<int> iconSizes;
};

class FakeCommand : public engine::Command {
public:
    explicit FakeCommand(std::string identifier) : identifier_(std::move(identifier)) {}
    const std::string& identifier() const override { return identifier_; }

private:
    std::string identifier_;
};

class FakeContext : public engine::Context {
public:
    // The parameters share names with the members, so in the body id means the argument. That
    // works because id was copied, not moved from.
    FakeContext(std::shared_ptr<FakeExtension> extension, const UUID& id, std::string uniqueID)
        : extension(std::move(extension)), id(id), uniqueID_(std::move(uniqueID)) {
        // Lowercasing folds the ASCII letters, so an identifier containing AB12 gives a base URL
        // containing ab12. The C string is newly allocated and must go back through g_free once it
        // has been copied into baseURL_.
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
    // A permission that was never set reads as unknown, and the lookup uses find so that asking
    // adds no entry to statuses.
    engine::PermissionState permissionStatus(const korvalin::Extension::Permission& permission) const override {
        auto found = statuses.find(permission);
        return found == statuses.end() ? engine::PermissionState::unknown : found->second;
    }
    // The completion runs before this returns, unlike the one in removeData. An empty
    // backgroundError passes no error; a text in it is reported on each load until the test clears
    // it.
    void loadBackgroundContent(engine::Completion done) override {
        ++backgroundLoads;
        if (done) done(backgroundError);
    }
    std::optional<std::string> optionsPageURL() const override { return optionsURL; }
    bool isRunning() const override { return running; }
    // The tab is recorded but does not affect the answer: all tabs share fakeAction, which is null
    // until a test supplies one.
    std::shared_ptr<engine::Action> action(const std::shared_ptr<engine::Tab>& tab) override {
        actionsAskedFor.push_back(tab);
        return fakeAction;
    }
    // The tab is recorded before the hook runs, so onPerformAction can already find this click at
    // the end of performedFor.
    void performAction(const std::shared_ptr<engine::Tab>& tab) override {
        performedFor.push_back(tab);
        if (onPerformAction) onPerformAction();
    }
    // Key value and modifiers must both match exactly. A command stored under Control is not found
    // when Control and Shift are held, and the result is then null.
    std::shared_ptr<engine::Command> command(guint keyval, GdkModifierType modifiers) override {
        auto found = commands.find({keyval, modifiers});
        return found == commands.end() ? nullptr : found->second;
    }
    void performCommand(const std::shared_ptr<engine::Command>& command) override {
        performedCommands.push_back(command->identifier());
    }
    WebViewConfiguration configuration() override {
        ++configurations;
        return {};
    }

    std::shared_ptr<FakeExtension> extension;
    UUID id;
    bool inspectable = false;
    std::map<korvalin::Extension::Permission, engine::PermissionState> statuses;
    int configurations = 0;
    int backgroundLoads = 0;
    std::optional<std::string> backgroundError;  // what loading the background reports
    std::optional<std::string> optionsURL;
    bool running = true;
    std::shared_ptr<FakeAction> fakeAction;
    std::vector<std::shared_ptr<engine::Tab>> actionsAskedFor;
    std::vector<std::shared_ptr<engine::Tab>> performedFor;
    // What the engine does on a click, e.g. asking the delegate to present the popup.
    std::function<void()> onPerformAction;
    std::map<std::pair<guint, GdkModifierType>, std::shared_ptr<FakeCommand>> commands;
    std::vector<std::string> performedCommands;

private:
    std::string uniqueID_;
    std::string baseURL_;
};

class FakeEngine;

class FakeController : public engine::Controller {
public:
    FakeController(FakeEngine& engine, engine::ControllerConfiguration configuration);
    ~FakeController() override;

    // A path that is a regular file yields an extension with the default fields unless its first
    // line is "broken". The UUID is ignored; identity is given later, in makeContext.
    std::shared_ptr<engine::Extension> readExtension(const std::filesystem::path& files, const UUID&) override {
        // Recorded before the checks, so reads also counts attempts that end in an exception.
        reads.push_back(files);
        if (!std::filesystem::exists(files)) throw Error("The package is missing.");
        std::string content;
        if (std::filesystem::is_regular_file(files)) std::getline(std::ifstream(files), content);
        if (content == "broken") throw Error("The manifest is damaged.");
        // A package folder may name itself in "name", give its version in "version"
        // and list its permissions in "permissions".
        auto extension = std::make_shared<FakeExtension>(files);
        // A missing or empty file makes getline fail, which leaves the name unset; the version
        // below keeps "1.0" in the same way.
        if (std::ifstream name(files / "name"); name && std::getline(name, content)) extension->name = content;
        if (std::ifstream version(files / "version"); version && std::getline(version, content))
            extension->versionText = content;
        std::ifstream permissions(files / "permissions");
        // One permission per line, with duplicates merged by the set. With no such file the loop
        // body does not run and the set stays empty.
        for (std::string line; std::getline(permissions, line);) extension->permissions.insert(line);
        return extension;
    }
    std::shared_ptr<engine::Context> makeContext(std::shared_ptr<engine::Extension> extension, const UUID& id,
                                                 const std::string& uniqueID) override {
        // The cast gives null for an extension that is not a FakeExtension, and the context would
        // then hold a null extension.
        return std::make_shared<FakeContext>(std::dynamic_pointer_cast<FakeExtension>(extension), id, uniqueID);
    }
    void load(std::shared_ptr<engine::Context> context) override {
        // Either clash is enough: two contexts made with the same UUID share a base URL and
        // collide even if their unique IDs differ. The check comes before the push, so a refused
        // load leaves the list unchanged.
        for (const auto& other : loaded)
            if (other->uniqueID() == context->uniqueID() || other->baseURL() == context->baseURL())
                throw Error("An extension with this identifier is already loaded.");
        loaded.push_back(context);
    }
    void unload(const std::shared_ptr<engine::Context>& context) override {
        // Matches by pointer, so another context with the same unique ID does not count as loaded.
        auto found = std::find(loaded.begin(), loaded.end(), context);
        // With failUnloads set, even a loaded context is refused; it stays in the list and unloads
        // is not raised.
        if (found == loaded.end() || failUnloads) throw Error("The extension is not loaded.");
        loaded.erase(found);
        ++unloads;
    }
    // Returns a copy, so a caller can unload contexts while walking the result.
    std::vector<std::shared_ptr<engine::Context>> contexts() const override { return loaded; }
    // Just notes the latest request; loadBackgroundContent does not consult it.
    void holdBackgrounds(bool held) override { backgroundsHeld = held; }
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
        // One entry per call, holding the requested IDs in order, including any that were not in
        // data.
        removals.push_back(ids);
        // The engine answers on a later turn.
        auto later = new std::function<void()>(std::move(done));
        // The data is gone at once, but done waits for the main loop, so a test must let the loop
        // run before expecting it. The lambda captures nothing because GLib takes a plain function
        // pointer; the heap copy travels as its argument and the unique_ptr frees it after the
        // single call.
        g_idle_add_once(
            [](gpointer data) {
                std::unique_ptr<std::function<void()>> call(static_cast<std::function<void()>*>(data));
                (*call)();
            },
            later);
    }

    void setNativeConnector(engine::NativeConnector connector) override { nativeConnector = std::move(connector); }
    void setDelegate(engine::ControllerDelegate* value) override { delegate = value; }

    // What the controller was told of the window and the tabs, in order.
    struct Notice {
        std::string kind;
        std::shared_ptr<engine::Tab> tab;
        std::shared_ptr<engine::Tab> previous;
        unsigned changes = 0;
    };
    void didOpenWindow(const std::shared_ptr<engine::Window>& window) override { windows.push_back(window); }
    void didFocusWindow(const std::shared_ptr<engine::Window>& window) override { focuses.push_back(window); }
    void didOpenTab(const std::shared_ptr<engine::Tab>& tab) override { notices.push_back({"open", tab, nullptr}); }
    void didActivateTab(const std::shared_ptr<engine::Tab>& tab, const std::shared_ptr<engine::Tab>& previous) override {
        notices.push_back({"activate", tab, previous});
    }
    void didCloseTab(const std::shared_ptr<engine::Tab>& tab, bool windowIsClosing) override {
        notices.push_back({windowIsClosing ? "close with window" : "close", tab, nullptr});
    }
    void didChangeTabProperties(unsigned changes, const std::shared_ptr<engine::Tab>& tab) override {
        notices.push_back({"change", tab, nullptr, changes});
    }

    FakeEngine& engine;
    engine::ControllerConfiguration configuration;
    engine::NativeConnector nativeConnector;
    engine::ControllerDelegate* delegate = nullptr;
    std::vector<std::shared_ptr<engine::Window>> windows;
    std::vector<std::shared_ptr<engine::Window>> focuses;
    std::vector<Notice> notices;
    std::vector<std::filesystem::path> reads;
    std::vector<std::shared_ptr<engine::Context>> loaded;
    std::set<std::string> data;
    std::vector<std::vector<std::string>> removals;
    int unloads = 0;
    bool failUnloads = false;
    bool backgroundsHeld = false;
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

    void forgetExtensionsExcept(const std::set<UUID>& installed) override { kept.push_back(installed); }

    // Grows with each makeController call and keeps its entries after the controllers are gone,
    // unlike live.
    std::vector<engine::ControllerConfiguration> made;
    // Not owned: makeController hands ownership to its caller, and the destructor takes the
    // pointer out.
    std::vector<FakeController*> live;
    std::vector<std::set<UUID>> kept;  // what each call to forget the others kept
};

// Defined down here because the constructor and destructor use live, which needs FakeEngine to be
// a complete type.
inline FakeController::FakeController(FakeEngine& engine, engine::ControllerConfiguration configuration)
    : engine(engine), configuration(std::move(configuration)) {
    engine.live.push_back(this);
}

inline FakeController::~FakeController() { std::erase(engine.live, this); }

}  // namespace korvalin::apptest
