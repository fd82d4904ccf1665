/*
 * Runs the extension engine in a real web view against a local HTTP server, each test once per
 * manifest version. Set-up writes a package and shows a page whose content manager the engine is
 * attached to; a test then loads the extension, navigates and watches the page. Extension code
 * reports through data attributes on the root element, which the tests poll while the main loop
 * runs, as the answers arrive asynchronously. Extensions are loaded before the navigation that is
 * to show their effect.
 */
#include <gtest/gtest.h>
#include <webkit/webkit.h>

#include <csignal>

#include "app/extensions/native/EchoSocketServer.h"
#include "extensions/NativeMessaging.h"
#include "extensions/engine/ContentScripts.h"
#include "extensions/native/NativePorts.h"
#include "gui/LocalServer.h"
#include "gui/MainLoop.h"
#include "gui/PageScript.h"
#include "gui/extensions/ExtensionEngineFixture.h"
#include "support/ExtensionPackages.h"

namespace korvalin::guitest {
namespace {

// Runs a function body in a frame's world and gives its awaited value as text.
std::string callAsync(WebKitWebView* view, const std::string& body, const char* world = nullptr) {
    return scriptText(view, body, std::chrono::seconds(20), world);
}

// Serves both as the installed extension's store ID and in the host manifest's allowed origin,
// which have to agree for the echo host to be reached.
constexpr const char* storeID = "abcdefghijklmnopabcdefghijklmnop";


class ExtensionEngineTest : public ::testing::TestWithParam<int>, protected ExtensionEngineFixture {
protected:
    // The engine has to exist before showPage(true), which attaches it to the page's content
    // manager.
    void SetUp() override {
        makeEngine();
        files = folder / "package";
        // Version 3 is read from a zip and version 2 from a folder, so the two runs also cover
        // both package forms.
        if (GetParam() == 3) {
            files = folder / "package.zip";
            testing::writeZip(files, testing::fixturePackage(3));
        } else {
            testing::writePackage(files, testing::fixturePackage(2));
        }
        showPage(true);
    }
    void TearDown() override { endEngine(); }

    // Each call uses the same `id`, so a second load is the same extension to the engine and finds
    // its earlier storage.
    std::shared_ptr<engine::Context> loadFixture() {
        return loadGranted(files, id,
                           {Extension::Permission::named("storage"), Extension::Permission::sites("http://127.0.0.1/*")});
    }
    // `key` is pasted into the script as a property name, so it must be a camel-case identifier:
    // fixtureAnswer reads data-fixture-answer. A missing attribute gives the text "undefined".
    std::string pageData(const std::string& key, const char* world = nullptr) {
        return callAsync(view, "return String(document.documentElement.dataset." + key + ");", world);
    }
    bool waitForData(const std::string& key, const std::string& value) {
        return runUntil([&] { return pageData(key) == value; }, std::chrono::seconds(40));
    }

    std::filesystem::path files;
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
    // typeof yields "undefined" for an undeclared name instead of throwing, and the && does the
    // same where window.webkit is absent.
    EXPECT_EQ(callAsync(view, "return typeof chrome + ' ' + typeof browser + ' ' + "
                              "typeof (window.webkit && webkit.messageHandlers." + handler + ");"),
              "undefined undefined undefined");

    // Pages may fetch the web-accessible file and nothing else of the package.
    auto fetch = [&](const std::string& path) {
        // Gives the body, "status N" for an HTTP error, or "refused" when fetch itself rejects, so
        // a mere 404 would not pass the checks for "refused" below.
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
    // Without this wait the old document, which already holds the expected fixtureAnswer, could
    // satisfy the last check.
    ASSERT_TRUE(runUntil([&] { return pageHasLoaded(view, server.url("/again")); }));
    ASSERT_TRUE(waitForData("fixtureStored", "install")) << pageData("fixtureStored");
    EXPECT_TRUE(waitForData("fixtureAnswer", "worker answers hello"));
}

TEST_P(ExtensionEngineTest, BackgroundsReachNativeHostsAndTheRelay) {
    // Writing to a host that has exited raises SIGPIPE, which ends the process by default;
    // ignored, the write fails with an error instead. The setting is process-wide and outlasts
    // this test.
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
            // Contexts are known here by the text given to makeContext below, id.string().
            if (context != id.string()) return std::nullopt;
            return extension;
        },
        {folder / "hosts"});
    // Set before the load, so that a background connecting as soon as it starts finds it.
    engine->setNativeConnector(ports.connector());
    apptest::EchoSocketServer sockets;
    testing::writePackage(folder / "native", testing::nativePackage(GetParam()));
    auto context = engine->makeContext(engine->readExtension(folder / "native", id), id, id.string());
    context->setPermissionStatus(Extension::Permission::sites("http://127.0.0.1/*"),
                                 engine::PermissionState::grantedExplicitly);
    engine->load(context);
    // The socket server's address is known only at run time, so the page carries it in
    // data-socket.
    server.set("/native", {"<!doctype html><html data-socket=\"" + sockets.url() + "\"><title>Native</title><p>A page"});
    webkit_web_view_load_uri(view, server.url("/native").c_str());

    // Returns the attribute even when the wait runs out, so a missing answer shows up as
    // "undefined" in the failed comparison.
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
