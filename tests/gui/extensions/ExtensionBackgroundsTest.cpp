#include <gtest/gtest.h>
#include <webkit/webkit.h>

#include "gui/LocalServer.h"
#include "gui/MainLoop.h"
#include "gui/PageScript.h"
#include "gui/extensions/ExtensionEngineFixture.h"
#include "support/ExtensionPackages.h"

namespace korvalin::guitest {
namespace {

using namespace std::chrono_literals;

std::string run(WebKitWebView* view, const std::string& body) {
    auto result = startPageScript(view, body);
    runUntil([&] { return result->done; }, std::chrono::seconds(60));
    return result->done ? result->text : "no answer";
}

// Extensions of one Profile with their backgrounds running, and a tab.
class ExtensionBackgroundsTest : public ::testing::Test, protected ExtensionEngineFixture {
protected:
    void SetUp() override {
        window = gtk_window_new();
        gtk_window_present(GTK_WINDOW(window));
    }
    void TearDown() override {
        contexts.clear();
        endEngine();
    }

    std::shared_ptr<WebKitContext> load(const testing::PackageFiles& files) {
        UUID id = UUID::random();
        auto path = folder / ("package-" + id.string());
        testing::writePackage(path, files);
        auto context = loadGranted(path, id,
                                   {Extension::Permission::named("storage"), Extension::Permission::sites("http://127.0.0.1/*")});
        bool started = false;
        context->loadBackgroundContent([&](const std::optional<std::string>&) { started = true; });
        EXPECT_TRUE(runUntil([&] { return started; }, std::chrono::seconds(60)));
        contexts.push_back(context);
        return context;
    }
    // A tab of the Profile, with the extensions' content scripts.
    WebKitWebView* tab() {
        manager = webkit_user_content_manager_new();
        engine->attach(manager);
        auto view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "network-session", session,
                                                 "user-content-manager", manager, nullptr));
        gtk_window_set_child(GTK_WINDOW(window), GTK_WIDGET(view));
        return view;
    }

    std::vector<std::shared_ptr<WebKitContext>> contexts;
    // Results of a script in an extension's content world of the tab.
    std::string inWorld(WebKitWebView* view, const std::shared_ptr<WebKitContext>& context, const std::string& body) {
        auto world = "korvalin-" + context->id().string();
        auto result = startPageScript(view, body, world.c_str());
        runUntil([&] { return result->done; }, 40s);
        return result->done ? result->text : "no answer";
    }
    void open(WebKitWebView* view, const std::string& path) {
        webkit_web_view_load_uri(view, server.url(path).c_str());
        ASSERT_TRUE(runUntil([&] { return pageHasLoaded(view, server.url(path)); }, 40s));
    }

    LocalServer server{std::map<std::string, Resource>{
        {"/", {"<!doctype html><title>Page</title><p>A page</p>"}},
        {"/strict", {"<!doctype html><title>Strict</title><p>A strict page<iframe src=/frame></iframe>",
                     "text/html; charset=utf-8",
                     {{"Content-Security-Policy", "default-src 'self'; script-src 'none'; connect-src 'none'"}}}},
        {"/frame", {"<!doctype html><title>Frame</title><p>A frame"}},
    }};
};

// An extension whose content script does not touch the API when it runs, and
// whose worker keeps a count in memory and notes action clicks in storage.
testing::PackageFiles quietPackage() {
    return {
        {"manifest.json", R"({"manifest_version": 3, "name": "Quiet", "version": "1",
            "permissions": ["storage"], "host_permissions": ["http://127.0.0.1/*"],
            "background": {"service_worker": "bg.js"}, "action": {"default_title": "Quiet"},
            "content_scripts": [{"matches": ["http://127.0.0.1/*"], "js": ["content.js"], "all_frames": true}]})"},
        {"bg.js", R"(self.count = 0;
chrome.runtime.onMessage.addListener((message, sender, sendResponse) => {
  sendResponse({count: ++self.count, from: sender.url});
});
chrome.action.onClicked.addListener(() => { chrome.storage.local.set({clickedAtCount: self.count}); });
)"},
        {"content.js", "document.documentElement.dataset.quiet = 'yes';\n"},
    };
}

TEST_F(ExtensionBackgroundsTest, BackgroundsShareOneProcessAndKeepTheirOwnOriginStorageAndMessages) {
    makeEngine();
    auto first = load(testing::fixturePackage(3));
    auto second = load(testing::fixturePackage(2));
    ASSERT_TRUE(first->backgroundView() && second->backgroundView());

    auto write = [&](const std::shared_ptr<WebKitContext>& context) {
        return run(context->backgroundView(),
                   "localStorage.setItem('who', chrome.runtime.id); await chrome.storage.local.set({who: chrome.runtime.id});"
                   "return location.origin;");
    };
    auto read = [&](const std::shared_ptr<WebKitContext>& context) {
        return run(context->backgroundView(),
                   "const stored = await chrome.storage.local.get(null);"
                   "return JSON.stringify([localStorage.getItem('who'), stored.who, stored.installReason]);");
    };
    EXPECT_EQ(write(first), "webkit-extension://" + first->host());
    EXPECT_EQ(write(second), "webkit-extension://" + second->host());
    EXPECT_EQ(read(first), "[\"" + first->uniqueID() + "\",\"" + first->uniqueID() + "\",\"install\"]");
    EXPECT_EQ(read(second), "[\"" + second->uniqueID() + "\",\"" + second->uniqueID() + "\",\"install\"]");

    // A tab's content scripts reach each its own worker, which sees the message come from its extension.
    auto view = tab();
    open(view, "/");
    for (const auto& context : {first, second}) {
        auto text = inWorld(view, context, "return JSON.stringify(await chrome.runtime.sendMessage({ask: 'who'}));");
        auto reply = nlohmann::json::parse(text, nullptr, false);
        ASSERT_TRUE(reply.is_object()) << text;
        EXPECT_EQ(reply.value("id", ""), context->uniqueID());
        EXPECT_EQ(reply.value("answer", ""), "worker answers who");
    }

    // One process: ending it ends both backgrounds.
    bool secondEnded = false;
    g_signal_connect(second->backgroundView(), "web-process-terminated",
                     G_CALLBACK(+[](WebKitWebView*, WebKitWebProcessTerminationReason, gpointer ended) {
                         *static_cast<bool*>(ended) = true;
                     }),
                     &secondEnded);
    webkit_web_view_terminate_web_process(first->backgroundView());
    EXPECT_TRUE(runUntil([&] { return secondEnded; }, 40s));
    g_signal_handlers_disconnect_by_data(second->backgroundView(), &secondEnded);
}

TEST_F(ExtensionBackgroundsTest, AContentWorldLoadsTheAPIOnFirstUseEvenUnderAStrictPolicy) {
    makeEngine();
    auto quiet = load(quietPackage());
    auto view = tab();
    for (const std::string path : {"/", "/strict"}) {
        SCOPED_TRACE(path);
        open(view, path);
        ASSERT_TRUE(runUntil([&] { return inWorld(view, quiet, "return document.documentElement.dataset.quiet;") == "yes"; }, 40s));
        // Only the bootstrap ran: `chrome` is still to be made.
        EXPECT_EQ(inWorld(view, quiet, "return typeof Object.getOwnPropertyDescriptor(globalThis, 'chrome').get;"),
                  "function");
        auto reply = nlohmann::json::parse(
            inWorld(view, quiet, "return JSON.stringify(await chrome.runtime.sendMessage({ask: 'count'}));"), nullptr,
            false);
        ASSERT_TRUE(reply.is_object()) << reply;
        EXPECT_EQ(reply.value("from", ""), server.url(path));
        EXPECT_EQ(inWorld(view, quiet, "return JSON.stringify([chrome.runtime.id, chrome.runtime.getManifest().name, "
                                       "typeof Object.getOwnPropertyDescriptor(globalThis, 'chrome').value]);"),
                  "[\"" + quiet->uniqueID() + "\",\"Quiet\",\"object\"]");
        // The page's own scripts see none of it.
        EXPECT_EQ(pageResult(view, "return typeof chrome;"), "undefined");
    }
    // A script of the world that brings its own `chrome` keeps it.
    open(view, "/");
    EXPECT_EQ(inWorld(view, quiet, "globalThis.chrome = {mine: true}; return JSON.stringify(chrome);"), "{\"mine\":true}");
}

TEST_F(ExtensionBackgroundsTest, AnIdleWorkerStopsAndItsNextEventStartsItWithFreshState) {
    makeEngine(std::chrono::milliseconds(400));
    auto quiet = load(quietPackage());
    auto persistent = load(testing::fixturePackage(2));
    auto persistentView = persistent->backgroundView();
    auto view = tab();
    open(view, "/");
    auto count = [&] {
        auto reply = nlohmann::json::parse(
            inWorld(view, quiet, "return JSON.stringify(await chrome.runtime.sendMessage({ask: 'count'}));"), nullptr,
            false);
        return reply.is_object() ? reply.value("count", -1) : -1;
    };
    auto stored = [&] {
        return inWorld(view, quiet, "return JSON.stringify(await chrome.storage.local.get('clickedAtCount'));");
    };
    // Busy, it keeps its state.
    EXPECT_EQ(count(), 1);
    EXPECT_EQ(count(), 2);

    // Idle, it goes, and a message starts it again: its memory starts over, and the listener answers.
    ASSERT_TRUE(runUntil([&] { return quiet->backgroundView() == nullptr; }, 40s));
    EXPECT_EQ(count(), 1);
    EXPECT_NE(quiet->backgroundView(), nullptr);

    // An action click wakes it too, and the listener it registered hears the click.
    ASSERT_TRUE(runUntil([&] { return quiet->backgroundView() == nullptr; }, 40s));
    quiet->performAction(nullptr);
    EXPECT_TRUE(runUntil([&] { return stored() == "{\"clickedAtCount\":0}"; }, 40s)) << stored();

    // A persistent background page never stops.
    EXPECT_EQ(persistent->backgroundView(), persistentView);
}

}  // namespace
}  // namespace korvalin::guitest
