#include <gtest/gtest.h>
#include <signal.h>
#include <webkit/webkit.h>

#include <fstream>
#include <sstream>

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

    // The extension's options page with its API ready.
    WebKitWebView* ownPage(WebKitContext& of) {
        auto page = extensionView(of);
        webkit_web_view_load_uri(page, of.optionsPageURL()->c_str());
        EXPECT_TRUE(runUntil([&] { return run(page, "return typeof chrome.runtime.id;") == "string"; }, 60s));
        return page;
    }
    // How many of the log lines hold `text`.
    int loggedLines(const std::string& text) const {
        int count = 0;
        for (const auto& line : logged) count += line.find(text) != std::string::npos;
        return count;
    }

    std::vector<std::shared_ptr<WebKitContext>> contexts;
    std::vector<std::string> logged;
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

// The processes this test started (directly or below a sandbox) that run extension
// backgrounds: those that loaded the browser's module for them.
std::vector<pid_t> backgroundProcesses() {
    auto parentOf = [](pid_t pid) -> pid_t {
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string text((std::istreambuf_iterator<char>(stat)), {});
        // The name in parentheses may hold spaces; the state and the parent follow it.
        auto end = text.rfind(')');
        if (end == std::string::npos) return 0;
        std::istringstream rest(text.substr(end + 1));
        std::string state;
        pid_t parent = 0;
        rest >> state >> parent;
        return parent;
    };
    std::vector<pid_t> found;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        auto name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        pid_t pid = std::stoi(name);
        bool ours = false;
        for (pid_t up = parentOf(pid); up > 1 && !ours; up = parentOf(up)) ours = up == getpid();
        if (!ours) continue;
        std::ifstream maps("/proc/" + name + "/maps");
        std::string text((std::istreambuf_iterator<char>(maps)), {});
        if (text.find("korvalin_web_process") != std::string::npos) found.push_back(pid);
    }
    return found;
}

// A version 3 extension whose worker never answers a question, only a "ping"
// (telling whether it was asked one), and a version 2 one whose background page
// counts the messages it answered.
testing::PackageFiles promisingPackage() {
    return {{"manifest.json", R"({"manifest_version": 3, "name": "Promiser", "version": "1",
            "background": {"service_worker": "bg.js"}, "options_page": "options.html"})"},
            {"bg.js",
             "chrome.runtime.onMessage.addListener((m, s, reply) => {"
             "  if (m !== 'ping') return self.asked = true;"
             "  reply(self.asked ? 'asked' : 'pong'); });"},
            {"options.html", "<!doctype html><title>Options</title>"}};
}
testing::PackageFiles countingPagePackage() {
    return {
        {"manifest.json", R"({"manifest_version": 2, "name": "Counter", "version": "1",
            "background": {"scripts": ["bg.js"], "persistent": true}, "options_page": "options.html"})"},
        {"bg.js", "self.count = 0; chrome.runtime.onMessage.addListener((m, s, reply) => { reply(++self.count); });"},
        {"options.html", "<!doctype html><title>Options</title>"}};
}

TEST_F(ExtensionBackgroundsTest, AStuckWorkerGoesAloneAndAnEndedProcessStartsEveryBackgroundAgain) {
    // The worker's lifetime is checked as often as the idle time.
    makeEngine(1s);
    engine->setWorkerAnswerTime(3s);
    engine->setLogger(Logger([this](LogLevel level, std::string_view, std::string_view message) {
        if (level != LogLevel::debug) logged.push_back(std::string(message));
    }));
    auto promiser = load(promisingPackage());
    auto counter = load(countingPagePackage());
    auto promiserPage = ownPage(*promiser);
    auto counterPage = ownPage(*counter);
    auto ask = [&](WebKitWebView* page, const std::string& message) {
        return run(page, "try { return String(await chrome.runtime.sendMessage('" + message +
                             "')); } catch (e) { return e.message; }");
    };
    EXPECT_EQ(ask(counterPage, "count"), "1");

    // The worker that never answers is stopped alone: the page in its process goes on, memory and all.
    EXPECT_EQ(ask(promiserPage, "question"), Bridge::closedWithoutAnswer);
    EXPECT_EQ(loggedLines("Stopped the service worker of extension " + promiser->uniqueID() +
                          ": it left an event unanswered for 3 seconds."),
              1)
        << ::testing::PrintToString(logged);
    EXPECT_EQ(ask(counterPage, "count"), "2");
    EXPECT_EQ(ask(promiserPage, "ping"), "pong");
    EXPECT_EQ(loggedLines(" ended: "), 0) << ::testing::PrintToString(logged);

    // The process of both ends for real while the worker owes an answer: its sender hears
    // at once, not when the answer is overdue, and both start again.
    auto question = startPageScript(promiserPage,
                                    "try { return await chrome.runtime.sendMessage('question'); }"
                                    " catch (e) { return e.message; }");
    ASSERT_EQ(ask(promiserPage, "ping"), "asked");
    auto processes = backgroundProcesses();
    ASSERT_EQ(processes.size(), 1u);
    kill(processes.front(), SIGKILL);
    ASSERT_TRUE(runUntil([&] { return question->done; }, 60s));
    EXPECT_EQ(question->text, Bridge::closedWithoutAnswer);
    EXPECT_EQ(loggedLines("The service worker of extension " + promiser->uniqueID() + " ended: its web process"), 1)
        << ::testing::PrintToString(logged);
    EXPECT_EQ(loggedLines("The background page of extension " + counter->uniqueID() +
                          " ended: its web process crashed. It is loaded again."),
              1)
        << ::testing::PrintToString(logged);
    EXPECT_EQ(loggedLines("unanswered"), 1) << ::testing::PrintToString(logged);
    EXPECT_EQ(loggedLines("stuck"), 0) << ::testing::PrintToString(logged);
    // The page loads again, afresh; the worker starts on its next message.
    EXPECT_EQ(ask(counterPage, "count"), "1");
    EXPECT_EQ(ask(promiserPage, "ping"), "pong");
    EXPECT_TRUE(promiser->isRunning() && counter->isRunning());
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
