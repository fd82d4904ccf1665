#pragma once

#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "extensions/engine/WebKitController.h"
#include "support/TempFolder.h"

namespace korvalin::guitest {

// A delegate that presents nothing and grants nothing; tests override what they watch.
struct RefusingDelegate : engine::ControllerDelegate {
    void presentActionPopup(engine::Controller&, const std::shared_ptr<engine::Action>&, engine::Context&,
                            engine::Completion done) override {
        done(std::nullopt);
    }
    void openOptionsPage(engine::Controller&, engine::Context&, engine::Completion done) override {
        done(std::nullopt);
    }
    void promptForPermissions(engine::Controller&, const std::set<std::string>&, const std::shared_ptr<engine::Tab>&,
                              engine::Context&, std::function<void(std::set<std::string>)> reply) override {
        reply({});
    }
    void promptForPermissionMatchPatterns(engine::Controller&, const std::set<std::string>&,
                                          const std::shared_ptr<engine::Tab>&, engine::Context&,
                                          std::function<void(std::set<std::string>)> reply) override {
        reply({});
    }
    void promptForPermissionToAccess(engine::Controller&, const std::set<std::string>&,
                                     const std::shared_ptr<engine::Tab>&, engine::Context&,
                                     std::function<void(std::set<std::string>)> reply) override {
        reply({});
    }
};

// The extension engine of one Profile in a temporary folder, and a window with
// one web page, for the extension window tests. Their SetUp and TearDown call it.
class ExtensionEngineFixture {
protected:
    // The Profile's network session and its engine.
    void makeEngine(std::chrono::milliseconds workerIdleTime = WebKitController::defaultWorkerIdleTime) {
        session = webkit_network_session_new((folder / "data").c_str(), (folder / "cache").c_str());
        engine =
            std::make_unique<WebKitController>(session, ExtensionStorageDatabase::open(std::nullopt, folder / "data"),
                                               folder / "unpacked", nullptr, workerIdleTime);
    }

    // A window showing `view`, a page of the Profile; its content is the
    // engine's (content scripts, rules) when `attached`.
    void showPage(bool attached) {
        window = gtk_window_new();
        if (attached) {
            manager = webkit_user_content_manager_new();
            engine->attach(manager);
            view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "network-session", session,
                                                "user-content-manager", manager, nullptr));
        } else {
            view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "network-session", session, nullptr));
        }
        gtk_window_set_child(GTK_WINDOW(window), GTK_WIDGET(view));
        gtk_window_present(GTK_WINDOW(window));
    }

    // Ends all that the fixture holds: the pages and the window first, the session last.
    void endEngine() {
        for (auto page : pages) g_object_unref(page);
        pages.clear();
        if (window) gtk_window_destroy(GTK_WINDOW(window));
        context.reset();
        engine.reset();
        if (manager) g_object_unref(manager);
        if (session) g_object_unref(session);
    }

    // The package in `package`, loaded as `uniqueID` with these permissions granted.
    std::shared_ptr<WebKitContext> loadGranted(const std::filesystem::path& package, const UUID& uniqueID,
                                               const std::vector<Extension::Permission>& grants) {
        auto loaded = std::dynamic_pointer_cast<WebKitContext>(
            engine->makeContext(engine->readExtension(package, uniqueID), uniqueID, uniqueID.string()));
        for (const auto& grant : grants) loaded->setPermissionStatus(grant, engine::PermissionState::grantedExplicitly);
        engine->load(loaded);
        return loaded;
    }

    // A new view of the extension's own pages, held until the fixture ends; not loaded yet.
    WebKitWebView* extensionView(WebKitContext& of) {
        auto configuration = of.configuration();
        auto page = WEBKIT_WEB_VIEW(g_object_ref_sink(g_object_new(
            WEBKIT_TYPE_WEB_VIEW, "network-session", configuration.session.get(), "settings",
            configuration.settings.get(), "user-content-manager", configuration.userContent.get(), nullptr)));
        pages.push_back(page);
        of.adoptView(page);
        return page;
    }

    apptest::TempFolder folder;
    UUID id = UUID::random();
    WebKitNetworkSession* session = nullptr;
    std::unique_ptr<WebKitController> engine;
    std::shared_ptr<WebKitContext> context;
    GtkWidget* window = nullptr;
    WebKitUserContentManager* manager = nullptr;
    WebKitWebView* view = nullptr;
    std::vector<WebKitWebView*> pages;
};

}  // namespace korvalin::guitest
