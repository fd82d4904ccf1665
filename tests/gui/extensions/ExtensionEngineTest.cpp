#include <gtest/gtest.h>
#include <webkit/webkit.h>

#include <csignal>

#include "app/TempFolder.h"
#include "app/extensions/native/EchoSocketServer.h"
#include "extensions/NativeMessaging.h"
#include "extensions/engine/ContentScripts.h"
#include "extensions/engine/WebKitEngine.h"
#include "extensions/native/NativePorts.h"
#include "gui/LocalServer.h"
#include "gui/MainLoop.h"
#include "support/ExtensionPackages.h"

namespace korvalin::guitest {
namespace {

// Runs a function body in a frame's world and gives its awaited value as text.
std::string callAsync(WebKitWebView* view, const std::string& body, const char* world = nullptr) {
    struct Result {
        bool done = false;
        std::string text;
    } result;
    webkit_web_view_call_async_javascript_function(
        view, body.c_str(), -1, nullptr, world, nullptr, nullptr,
        [](GObject* source, GAsyncResult* async, gpointer data) {
            auto result = static_cast<Result*>(data);
            GError* error = nullptr;
            JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), async, &error);
            if (value) {
                char* text = jsc_value_to_string(value);
                result->text = text ? text : "";
                g_free(text);
                g_object_unref(value);
            } else {
                result->text = std::string("error: ") + (error ? error->message : "");
                g_clear_error(&error);
            }
            result->done = true;
        },
        &result);
    runUntil([&] { return result.done; });
    return result.text;
}

constexpr const char* storeID = "abcdefghijklmnopabcdefghijklmnop";


class ExtensionEngineTest : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override {
        session = webkit_network_session_new((folder / "data").c_str(), (folder / "cache").c_str());
        engine = std::make_unique<WebKitEngine>(session, ExtensionStorageDatabase::open(std::nullopt, folder / "data"),
                                                folder / "unpacked");
        files = folder / "package";
        if (GetParam() == 3) {
            files = folder / "package.zip";
            testing::writeZip(files, testing::fixturePackage(3));
        } else {
            testing::writePackage(files, testing::fixturePackage(2));
        }
        window = gtk_window_new();
        manager = webkit_user_content_manager_new();
        engine->attach(manager);
        view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "network-session", session, "user-content-manager",
                                            manager, nullptr));
        gtk_window_set_child(GTK_WINDOW(window), GTK_WIDGET(view));
        gtk_window_present(GTK_WINDOW(window));
    }
    void TearDown() override {
        gtk_window_destroy(GTK_WINDOW(window));
        engine.reset();
        g_object_unref(manager);
        g_object_unref(session);
    }

    std::shared_ptr<engine::Context> loadFixture() {
        auto extension = engine->readExtension(files, id);
        auto context = engine->makeContext(extension, id, id.string());
        context->setPermissionStatus(Extension::Permission::named("storage"),
                                     engine::PermissionState::grantedExplicitly);
        context->setPermissionStatus(Extension::Permission::sites("http://127.0.0.1/*"),
                                     engine::PermissionState::grantedExplicitly);
        engine->load(context);
        return context;
    }
    std::string pageData(const std::string& key, const char* world = nullptr) {
        return callAsync(view, "return String(document.documentElement.dataset." + key + ");", world);
    }
    bool waitForData(const std::string& key, const std::string& value) {
        return runUntil([&] { return pageData(key) == value; }, std::chrono::seconds(40));
    }

    apptest::TempFolder folder;
    UUID id = UUID::random();
    std::filesystem::path files;
    WebKitNetworkSession* session = nullptr;
    std::unique_ptr<WebKitEngine> engine;
    GtkWidget* window = nullptr;
    WebKitUserContentManager* manager = nullptr;
    WebKitWebView* view = nullptr;
    LocalServer server{std::map<std::string, Resource>{
        {"/", {"<!doctype html><title>Page</title><p>A page</p>"}},
        {"/again", {"<!doctype html><title>Again</title><p>The page again</p>"}},
    }};
};

TEST_P(ExtensionEngineTest, RunsTheFixtureInPagesAndKeepsItsStorage) {
    auto context = loadFixture();
    webkit_web_view_load_uri(view, server.url("/").c_str());

    // The content script marks the page and its worker answers, through importScripts's helper.
    ASSERT_TRUE(waitForData("fixtureAnswer", "worker answers hello")) << pageData("fixtureAnswer");
    EXPECT_EQ(pageData("fixtureMarked"), "yes");
    EXPECT_EQ(callAsync(view, "return getComputedStyle(document.documentElement).borderTopWidth;"), "7px");

    // The page's own scripts see neither the API nor the content world's handler.
    auto handler = ContentScripts::handlerName(*std::dynamic_pointer_cast<WebKitContext>(context));
    EXPECT_EQ(callAsync(view, "return typeof chrome + ' ' + typeof browser + ' ' + "
                              "typeof (window.webkit && webkit.messageHandlers." + handler + ");"),
              "undefined undefined undefined");

    // Pages may fetch the web-accessible file and nothing else of the package.
    auto fetch = [&](const std::string& path) {
        return callAsync(view, "try { const r = await fetch('" + context->baseURL() + path +
                                   "'); return r.ok ? await r.text() : 'status ' + r.status; }"
                                   " catch (e) { return 'refused'; }");
    };
    EXPECT_EQ(fetch("shared.txt"), "shared with pages\n");
    EXPECT_EQ(fetch("bg.js"), "refused");
    EXPECT_EQ(fetch("manifest.json"), "refused");
    EXPECT_EQ(fetch("../package/bg.js"), "refused");

    // What the worker stored at install is there after unloading and loading again.
    engine->unload(context);
    loadFixture();
    webkit_web_view_load_uri(view, server.url("/again").c_str());
    ASSERT_TRUE(runUntil([&] {
        const char* uri = webkit_web_view_get_uri(view);
        return uri && uri == server.url("/again") && !webkit_web_view_is_loading(view);
    }));
    ASSERT_TRUE(waitForData("fixtureStored", "install")) << pageData("fixtureStored");
    EXPECT_TRUE(waitForData("fixtureAnswer", "worker answers hello"));
}

TEST_P(ExtensionEngineTest, BackgroundsReachNativeHostsAndTheRelay) {
    std::signal(SIGPIPE, SIG_IGN);
    folder.write("hosts/io.korvalin.echo.json",
                 nlohmann::json{{"name", "io.korvalin.echo"},
                                {"path", KORVALIN_ECHO_HOST},
                                {"type", "stdio"},
                                {"allowed_origins", {NativeMessaging::origin(storeID)}}}
                     .dump());
    Extension extension{.id = id, .allowed = {Extension::Permission::named("nativeMessaging")}, .chromeWebStoreID = storeID};
    NativePorts ports(
        [&](const std::string& context) -> std::optional<Extension> {
            if (context != id.string()) return std::nullopt;
            return extension;
        },
        {folder / "hosts"});
    engine->setNativeConnector(ports.connector());
    apptest::EchoSocketServer sockets;
    testing::writePackage(folder / "native", testing::nativePackage(GetParam()));
    auto context = engine->makeContext(engine->readExtension(folder / "native", id), id, id.string());
    context->setPermissionStatus(Extension::Permission::sites("http://127.0.0.1/*"),
                                 engine::PermissionState::grantedExplicitly);
    engine->load(context);
    server.set("/native", {"<!doctype html><html data-socket=\"" + sockets.url() + "\"><title>Native</title><p>A page"});
    webkit_web_view_load_uri(view, server.url("/native").c_str());

    auto answer = [&](const std::string& key) {
        runUntil([&] { return pageData(key) != "undefined"; }, std::chrono::seconds(40));
        return pageData(key);
    };
    EXPECT_EQ(answer("echo"), "[[\"chrome-extension://" + std::string(storeID) + "/\"],{\"hello\":\"host\"}]");
    EXPECT_EQ(answer("once"), "{\"q\":1}");
    EXPECT_EQ(answer("none"), std::string("disconnected: ") + NativeMessaging::missingHostError);
    EXPECT_EQ(answer("relay"), "ping");
    // Every connection ended with the background's disconnect.
    EXPECT_TRUE(runUntil([&] { return ports.count() == 0; }));
}

INSTANTIATE_TEST_SUITE_P(ManifestVersions, ExtensionEngineTest, ::testing::Values(3, 2),
                         [](const auto& info) { return "Version" + std::to_string(info.param); });

}  // namespace
}  // namespace korvalin::guitest
