#include <gtest/gtest.h>
#include <webkit/webkit.h>

#include <algorithm>
#include <cstdlib>
#include <nlohmann/json.hpp>

#include "extensions/engine/Bridge.h"
#include "extensions/engine/ContentScripts.h"
#include "gui/LocalServer.h"
#include "gui/MainLoop.h"
#include "gui/PageScript.h"
#include "gui/PngOfSize.h"
#include "gui/extensions/ExtensionEngineFixture.h"
#include "support/ExtensionPackages.h"

namespace korvalin::guitest {
namespace {

struct FakeTab;

struct FakeWindow : engine::Window {
    std::vector<std::shared_ptr<engine::Tab>> tabList;
    bool focused = true;
    std::vector<std::shared_ptr<engine::Tab>> tabs(const engine::Context&) const override { return tabList; }
    std::shared_ptr<engine::Tab> activeTab(const engine::Context& asking) const override;
    engine::WindowState windowState(const engine::Context&) const override { return engine::WindowState::normal; }
    std::pair<int, int> size(const engine::Context&) const override { return {1200, 800}; }
    bool isFocused() const override { return focused; }
    bool isPrivate(const engine::Context&) const override { return false; }
};

struct FakeTab : engine::Tab {
    std::weak_ptr<FakeWindow> in;
    WebKitWebView* view = nullptr;
    std::string address, name;
    bool selected = false;
    std::shared_ptr<engine::Window> window(const engine::Context&) const override { return in.lock(); }
    WebKitWebView* webView(const engine::Context&) const override { return view; }
    std::optional<std::string> url(const engine::Context&) const override { return address; }
    std::optional<std::string> title(const engine::Context&) const override { return name; }
    bool isLoadingComplete(const engine::Context&) const override { return true; }
    bool isSelected(const engine::Context&) const override { return selected; }
};

std::shared_ptr<engine::Tab> FakeWindow::activeTab(const engine::Context& asking) const {
    for (const auto& tab : tabList)
        if (tab->isSelected(asking)) return tab;
    return nullptr;
}

// Answers with one window and records what the engine tells it.
struct FakeDelegate : RefusingDelegate {
    std::shared_ptr<FakeWindow> window;
    int actionUpdates = 0;
    std::vector<std::shared_ptr<engine::Action>> presented;

    std::vector<std::shared_ptr<engine::Window>> openWindows(engine::Controller&, engine::Context&) override {
        return {window};
    }
    std::shared_ptr<engine::Window> focusedWindow(engine::Controller&, engine::Context&) override {
        return window->focused ? window : nullptr;
    }
    void didUpdateAction(engine::Controller&, const std::shared_ptr<engine::Action>&, engine::Context&) override {
        ++actionUpdates;
    }
    void presentActionPopup(engine::Controller&, const std::shared_ptr<engine::Action>& action, engine::Context&,
                            engine::Completion done) override {
        presented.push_back(action);
        done(std::nullopt);
    }
};

std::string run(WebKitWebView* view, const std::string& body, const char* world = nullptr) {
    return scriptText(view, body, std::chrono::seconds(40), world);
}

// One look of a poll: short, so that an evaluation the engine never answers (one sent
// as the page commits, or a call held while the frames start) leaves the poll time to ask again.
std::string look(WebKitWebView* view, const std::string& body, const char* world = nullptr) {
    return scriptText(view, body, std::chrono::seconds(8), world);
}

// The Fixture loaded into a controller whose delegate shows one window with a
// tab on the local server (the extension may read it) and one elsewhere.
class ExtensionBrowserAPITest : public ::testing::Test, protected ExtensionEngineFixture {
protected:
    void SetUp() override {
        makeEngine();
        engine->setDelegate(&delegate);
        testing::writePackage(folder / "package", testing::fixturePackage(3));
        showPage(false);
        webkit_web_view_load_uri(view, server.url("/").c_str());

        delegate.window = std::make_shared<FakeWindow>();
        here = std::make_shared<FakeTab>();
        here->in = delegate.window;
        here->view = view;
        here->address = server.url("/");
        here->name = "Page";
        here->selected = true;
        elsewhere = std::make_shared<FakeTab>();
        elsewhere->in = delegate.window;
        elsewhere->address = "http://example.test/";
        elsewhere->name = "Elsewhere";
        delegate.window->tabList = {here, elsewhere};

        context =
            loadGranted(folder / "package", id,
                        {Extension::Permission::named("storage"), Extension::Permission::sites("http://127.0.0.1/*")});
        engine->didOpenWindow(delegate.window);
        engine->didOpenTab(here);
        engine->didOpenTab(elsewhere);
    }
    void TearDown() override { endEngine(); }

    // One of the extension's own pages (of the Fixture unless another is named), loaded and with its API ready.
    WebKitWebView* ownPage(const std::string& url, std::shared_ptr<WebKitContext> of = nullptr) {
        if (!of) of = context;
        auto page = extensionView(*of);
        webkit_web_view_load_uri(page, url.c_str());
        EXPECT_TRUE(
            runUntil([&] { return look(page, "return typeof chrome.tabs;") == "object"; }, std::chrono::seconds(40)));
        return page;
    }

    // Another extension, written as `files` and loaded with these grants.
    std::shared_ptr<WebKitContext> loadPackage(const testing::PackageFiles& files,
                                               const std::vector<Extension::Permission>& grants) {
        UUID other = UUID::random();
        testing::writePackage(folder / other.string(), files);
        return loadGranted(folder / other.string(), other, grants);
    }

    // Loads `files` (content scripts in every frame of the local server's pages),
    // shows the tab a page with one iframe, and opens one of the extension's own
    // pages to ask from.
    struct FramesPage {
        std::shared_ptr<WebKitContext> extension;
        WebKitWebView* page;
    };
    FramesPage openFramesPage(const testing::PackageFiles& files) {
        server.set("/frames", {"<!doctype html><title>Frames</title><iframe src=\"/inner\"></iframe>"});
        server.set("/inner", {"<!doctype html><title>Inner</title><p>Inner"});
        auto extension = loadPackage(files, {Extension::Permission::sites("http://127.0.0.1/*")});
        here->address = server.url("/frames");
        engine->attach(webkit_web_view_get_user_content_manager(view));
        webkit_web_view_load_uri(view, here->address.c_str());
        return {extension, ownPage(extension->baseURL() + "page.html", extension)};
    }

    FakeDelegate delegate;
    std::shared_ptr<FakeTab> here, elsewhere;
    LocalServer server{std::map<std::string, Resource>{
        {"/", {"<!doctype html><title>Page</title><p>A page</p>"}},
        {"/again", {"<!doctype html><title>Again</title><p>The page again</p>"}},
    }};
};

TEST_F(ExtensionBrowserAPITest, AnswersTabsAndWindowsAsTheBrowserShowsThem) {
    auto page = ownPage(*context->optionsPageURL());
    const std::string listTabs =
        "return JSON.stringify((await chrome.tabs.query(%s)).map(t => [t.id, t.index, t.active, t.url, t.title]));";
    auto query = [&](const std::string& info) {
        auto body = listTabs;
        return run(page, body.replace(body.find("%s"), 2, info));
    };
    // Without the "tabs" permission only the address the extension has access to shows.
    EXPECT_EQ(query("{}"), "[[1,0,true,\"" + server.url("/") + "\",\"Page\"],[2,1,false,null,null]]");
    EXPECT_EQ(query("{url: 'http://example.test/*'}"), "[]");
    context->setPermissionStatus(Extension::Permission::named("tabs"), engine::PermissionState::grantedExplicitly);
    EXPECT_EQ(query("{active: false, currentWindow: true}"), "[[2,1,false,\"http://example.test/\",\"Elsewhere\"]]");
    EXPECT_EQ(query("{title: 'elsew*'}"), "[[2,1,false,\"http://example.test/\",\"Elsewhere\"]]");

    EXPECT_EQ(run(page,
                  "const w = await chrome.windows.getCurrent({populate: true});"
                  "return JSON.stringify([w.id, w.focused, w.tabs.length, w.width]);"),
              "[1,true,2,1200]");
    EXPECT_EQ(run(page, "return String(await chrome.tabs.getCurrent());"), "undefined");
    auto failure = [&](const std::string& call) {
        return run(page, "try { await " + call + "; return 'done'; } catch (e) { return e.message; }");
    };
    EXPECT_EQ(failure("chrome.tabs.create({url: 'http://example.test/'})"), "Not supported");
    EXPECT_EQ(failure("chrome.windows.remove(1)"), "Not supported");
    EXPECT_EQ(failure("chrome.tabs.get(99)"), "No tab with id: 99.");
    EXPECT_EQ(failure("chrome.tabs.update(1, {url: 'javascript:alert(1)'})"),
              "Cannot navigate to javascript:alert(1).");

    // Activations reach listeners with both tabs' ids.
    EXPECT_EQ(run(page,
                  "window.seen = []; chrome.tabs.onActivated.addListener((i) => seen.push([i.tabId, i.previousTabId, "
                  "i.windowId]));"
                  "await chrome.tabs.query({}); return 'listening';"),
              "listening");
    engine->didActivateTab(elsewhere, here);
    EXPECT_TRUE(runUntil([&] { return run(page, "return JSON.stringify(seen);") == "[[2,1,1]]"; }))
        << run(page, "return JSON.stringify(seen);");

    // Updating a tab's address loads it in the tab's view.
    EXPECT_EQ(failure("chrome.tabs.update(1, {url: '" + server.url("/again") + "'})"), "done");
    EXPECT_TRUE(runUntil([&] {
        const char* uri = webkit_web_view_get_uri(view);
        return uri && uri == server.url("/again");
    }));
}

// An icon's path names a file as an address would from the calling script:
// a worker in a folder of its own reaches the package's icons by "..", and so
// does a page in another folder; a path that climbs out of the package is refused.
TEST_F(ExtensionBrowserAPITest, IconPathsResolveFromTheCallingScript) {
    auto icons = loadPackage({{"manifest.json", R"({"manifest_version": 3, "name": "Icons", "version": "1",
                                  "action": {}, "background": {"service_worker": "js/bg.js"}})"},
                              {"js/bg.js", "chrome.action.setIcon({path: '../icons/first.png'});"},
                              {"icons/first.png", pngOfSize(19)},
                              {"icons/second.png", pngOfSize(23)},
                              {"pages/page.html", "<!doctype html><title>Page</title>"}},
                             {});
    auto side = [&] {
        auto action = icons->action(nullptr);
        GdkTexture* icon = action ? action->icon(16) : nullptr;
        return icon ? gdk_texture_get_width(icon) : 0;
    };
    EXPECT_TRUE(runUntil([&] { return side() == 19; }, std::chrono::seconds(40))) << side();
    auto page = ownPage(icons->baseURL() + "pages/page.html", icons);
    EXPECT_EQ(run(page, "await chrome.action.setIcon({path: '../icons/second.png'}); return 'set';"), "set");
    EXPECT_TRUE(runUntil([&] { return side() == 23; })) << side();
    EXPECT_EQ(run(page,
                  "try { await chrome.action.setIcon({path: '../../second.png'}); return 'set'; }"
                  "catch (e) { return e.message; }"),
              "The icon is not valid.");
    EXPECT_EQ(side(), 23);
}

TEST_F(ExtensionBrowserAPITest, ShowsTheWorkersBadgeOpensThePopupAndRunsCommands) {
    // The worker sets a badge as it starts; the browser hears of it.
    ASSERT_TRUE(runUntil([&] { return context->action(nullptr)->badgeText() == "1"; }, std::chrono::seconds(40)));
    EXPECT_GT(delegate.actionUpdates, 0);
    auto action = context->action(here);
    EXPECT_EQ(action, context->action(here));
    EXPECT_EQ(action->badgeText(), "1");
    EXPECT_EQ(action->label(), "Fixture");
    EXPECT_TRUE(action->presentsPopup());

    // A click makes the popup's view and asks the browser to present it; it talks to the worker.
    context->performAction(here);
    ASSERT_EQ(delegate.presented.size(), 1u);
    EXPECT_EQ(delegate.presented[0], action);
    auto popup = action->popupWebView();
    ASSERT_TRUE(popup);
    // The view starts on an empty page that is complete too: wait for the popup's own.
    ASSERT_TRUE(runUntil(
        [&] { return run(popup, "return location.protocol + document.readyState;") == "webkit-extension:complete"; },
        std::chrono::seconds(40)));
    run(popup, "document.getElementById('ask').click(); return 0;");
    EXPECT_TRUE(runUntil(
        [&] { return run(popup, "return document.getElementById('answer').textContent;") == "worker answers popup"; },
        std::chrono::seconds(40)));
    EXPECT_EQ(run(popup, "return (await chrome.commands.getAll()).map(c => c.name + '=' + c.shortcut).join();"),
              "_execute_action=Ctrl+Shift+Y,mark=Alt+Shift+M");
    // The page closing itself ends the popup.
    run(popup, "window.close(); return 0;");
    EXPECT_TRUE(runUntil([&] { return action->popupWebView() == nullptr; }));

    // Keys find their commands; the worker hears its command with the active tab.
    auto command = context->command(GDK_KEY_M, GdkModifierType(GDK_ALT_MASK | GDK_SHIFT_MASK));
    ASSERT_TRUE(command);
    EXPECT_EQ(command->identifier(), "mark");
    EXPECT_EQ(context->command(GDK_KEY_Y, GdkModifierType(GDK_CONTROL_MASK | GDK_SHIFT_MASK))->identifier(),
              "_execute_action");
    EXPECT_FALSE(context->command(GDK_KEY_m, GDK_ALT_MASK));
    context->performCommand(command);
    EXPECT_TRUE(runUntil([&] { return context->action(nullptr)->label() == "command mark in tab 1"; }))
        << context->action(nullptr)->label();
}

// An extension that may reach pages only through a click or its command: both
// report the tab they were given, and the click injects code that asks the worker.
testing::PackageFiles injectorPackage() {
    testing::PackageFiles files;
    files["manifest.json"] = R"({
  "manifest_version": 3, "name": "Injector", "version": "1.0",
  "permissions": ["activeTab", "scripting"],
  "background": {"service_worker": "bg.js"},
  "action": {"default_title": "Injector"},
  "commands": {"report": {"suggested_key": {"default": "Alt+Shift+R"}}}
})";
    files["bg.js"] = R"(
const seen = (tab) => tab.url + " " + tab.title;
chrome.commands.onCommand.addListener((name, tab) => chrome.action.setTitle({title: "command " + seen(tab)}));
chrome.action.onClicked.addListener((tab) => {
  chrome.action.setTitle({title: "clicked " + seen(tab)});
  chrome.scripting.executeScript({target: {tabId: tab.id}, files: ["inject.js"]});
});
chrome.runtime.onMessage.addListener((message, sender, sendResponse) => {
  sendResponse(message + " in tab " + sender.tab.id + " " + seen(sender.tab) + " frame " + sender.frameId);
});
)";
    files["inject.js"] = R"(
chrome.runtime.sendMessage("injected").then((answer) => { document.documentElement.dataset.injected = answer; },
  (error) => { document.documentElement.dataset.injected = "error: " + error.message; });
)";
    return files;
}

// Content scripts in every frame that answer only messages naming their frame,
// and echo on ports; one page of its own to send from.
testing::PackageFiles framesPackage() {
    testing::PackageFiles files;
    files["manifest.json"] = R"({
  "manifest_version": 3, "name": "Frames", "version": "1.0",
  "host_permissions": ["http://127.0.0.1/*"],
  "content_scripts": [{"matches": ["http://127.0.0.1/*"], "js": ["content.js"], "all_frames": true}]
})";
    files["content.js"] = R"(
const where = window === top ? "top" : "frame";
chrome.runtime.onMessage.addListener((message, sender, sendResponse) => {
  if (message === where) sendResponse(where + " got " + message + " from " + sender.id);
});
chrome.runtime.onConnect.addListener((port) => {
  port.onMessage.addListener((message) => port.postMessage(where + ":" + message + ":" + port.name));
});
)";
    files["page.html"] = "<!doctype html><title>Frames</title><p>Frames\n";
    return files;
}

// The same, but the top frame's script first calls the API once the frame's
// has called it and said so: the frame's context comes first.
testing::PackageFiles framesCallingFirstPackage() {
    testing::PackageFiles files = framesPackage();
    files["content.js"] = R"(
const where = window === top ? "top" : "frame";
const listen = () => chrome.runtime.onMessage.addListener((message, sender, sendResponse) => {
  if (message === where) sendResponse(where + " got " + message);
});
if (where === "top") {
  addEventListener("message", (event) => { if (event.data === "frame listens") listen(); });
} else {
  listen();
  parent.postMessage("frame listens", "*");
}
)";
    return files;
}

// Lends the engine's content scripts to the tab's view and loads `url` in it.
void attachAndLoad(WebKitController& engine, WebKitWebView* view, const std::string& url) {
    engine.attach(webkit_web_view_get_user_content_manager(view));
    webkit_web_view_load_uri(view, url.c_str());
}

bool backgroundReady(WebKitContext& context) {
    bool ready = false;
    context.loadBackgroundContent([&](const std::optional<std::string>&) { ready = true; });
    return runUntil([&] { return ready; }, std::chrono::seconds(40));
}

TEST_F(ExtensionBrowserAPITest, OpenPagesKeepTheirContentScriptsThroughInstallsGrantsAndClicks) {
    attachAndLoad(*engine, view, server.url("/"));
    ASSERT_TRUE(runUntil(
        [&] {
            return look(view, "return String(document.documentElement.dataset.fixtureAnswer);") ==
                   "worker answers hello";
        },
        std::chrono::seconds(40)));
    const auto world = ContentScripts::worldName(*context);
    run(view,
        "window.changes = []; chrome.storage.onChanged.addListener((c) => changes.push(Object.keys(c).join()));"
        "return 0;",
        world.c_str());
    auto options = ownPage(*context->optionsPageURL());
    // The content script still hears storage changes and reaches the worker.
    auto stillRuns = [&](const std::string& step) {
        run(options, "await chrome.storage.local.set({" + step + ": 1}); return 0;");
        EXPECT_TRUE(runUntil([&] { return look(view, "return changes[changes.length - 1];", world.c_str()) == step; }))
            << step;
        return run(view,
                   "try { return (await chrome.runtime.sendMessage({ask: '" + step +
                       "'})).answer; }"
                       " catch (e) { return e.name + ': ' + e.message; }",
                   world.c_str());
    };

    auto injector = loadPackage(injectorPackage(), {});
    EXPECT_EQ(stillRuns("installed"), "worker answers installed");
    context->setPermissionStatus(Extension::Permission::sites("http://example.test/*"),
                                 engine::PermissionState::grantedExplicitly);
    engine->permissionsChanged();
    EXPECT_EQ(stillRuns("granted"), "worker answers granted");
    ASSERT_TRUE(backgroundReady(*injector));
    injector->performAction(here);  // an activeTab grant
    EXPECT_EQ(stillRuns("clicked"), "worker answers clicked");
    engine->unload(injector);
    EXPECT_EQ(stillRuns("removed"), "worker answers removed");

    // The next document gets the scripts afresh.
    run(view, "document.documentElement.dataset.fixtureAnswer = ''; location.reload(); return 0;");
    EXPECT_TRUE(runUntil(
        [&] {
            return look(view, "return String(document.documentElement.dataset.fixtureAnswer);") ==
                   "worker answers hello";
        },
        std::chrono::seconds(40)));
}

TEST_F(ExtensionBrowserAPITest, AClickOrCommandShowsTheTabAndInjectedCodeHasTheAPI) {
    attachAndLoad(*engine, view, server.url("/"));
    auto injector = loadPackage(injectorPackage(), {});
    ASSERT_TRUE(backgroundReady(*injector));
    // The view's own state, not a script's: a script sent while the page still
    // loads waits on a busy machine for the navigation it is caught in.
    ASSERT_TRUE(runUntil([&] { return pageHasLoaded(view, server.url("/")); }, std::chrono::seconds(60)));
    const std::string seen = server.url("/") + " Page";

    // The command's activeTab grant shows the tab's address and title.
    injector->performCommand(injector->command(GDK_KEY_R, GdkModifierType(GDK_ALT_MASK | GDK_SHIFT_MASK)));
    EXPECT_TRUE(runUntil([&] { return injector->action(nullptr)->label() == "command " + seen; }))
        << injector->action(nullptr)->label();

    // A click does too, and the code it injects speaks to the worker, which sees the tab.
    injector->performAction(here);
    EXPECT_TRUE(runUntil([&] { return injector->action(nullptr)->label() == "clicked " + seen; }))
        << injector->action(nullptr)->label();
    EXPECT_TRUE(runUntil(
        [&] {
            return run(view, "return String(document.documentElement.dataset.injected);") ==
                   "injected in tab 1 " + seen + " frame 0";
        },
        std::chrono::seconds(20)))
        << run(view, "return String(document.documentElement.dataset.injected);");
    EXPECT_EQ(run(view, "return typeof chrome;"), "undefined");  // the page's own world stays without
}

// Injects files and functions whose last values the engine cannot carry as
// they are: objects of functions, a function, a thrown error.
testing::PackageFiles readerPackage(int manifestVersion) {
    testing::PackageFiles files;
    files["manifest.json"] = manifestVersion == 3 ? R"({
  "manifest_version": 3, "name": "Reader", "version": "1.0",
  "permissions": ["scripting"], "host_permissions": ["http://127.0.0.1/*"]
})"
                                                  : R"({
  "manifest_version": 2, "name": "Reader", "version": "1.0", "permissions": ["tabs", "http://127.0.0.1/*"]
})";
    files["page.html"] = "<!doctype html><title>Reader</title>";
    files["reader.js"] = "var reader = {title: document.title, open() { return 1; }, close() {}};\nreader;\n";
    files["throws.js"] = "throw new Error('no article');\n";
    return files;
}

TEST_F(ExtensionBrowserAPITest, InjectedScriptsAnswerWhatTheirValuesHoldAndOnlyErrorsFail) {
    ASSERT_TRUE(runUntil([&] { return pageHasLoaded(view, server.url("/")); }, std::chrono::seconds(60)));
    auto reader = loadPackage(readerPackage(3), {Extension::Permission::sites("http://127.0.0.1/*")});
    auto page = ownPage(reader->baseURL() + "page.html", reader);
    auto outcome = [&](const std::string& details) {
        return run(page, "return await chrome.scripting.executeScript({target: {tabId: 1}, " + details + "})"
                         ".then((r) => JSON.stringify(r.map((frame) => frame.result)), (e) => 'error: ' + e.message);");
    };
    // The file ran: its value is no JSON, so no result, and what it made stays for later calls.
    EXPECT_EQ(outcome("files: ['reader.js']"), "[null]");
    EXPECT_EQ(outcome("func: () => reader.title + ' ' + reader.open()"), R"(["Page 1"])");
    // A function's value keeps what has a JSON form.
    EXPECT_EQ(nlohmann::json::parse(outcome("func: () => ({title: document.title, open() {}, parts: [1, () => 2]})")),
              nlohmann::json::parse(R"([{"title":"Page","parts":[1,null]}])"));
    EXPECT_EQ(outcome("func: () => () => 1"), "[null]");
    EXPECT_EQ(outcome("func: () => document.body"), "[{}]");
    EXPECT_EQ(outcome("func: async () => ({later: true, f() {}})"), R"([{"later":true}])");
    EXPECT_EQ(outcome("files: ['throws.js']").rfind("error: ", 0), 0u) << outcome("files: ['throws.js']");
    EXPECT_NE(outcome("func: () => { throw new Error('no article'); }").find("no article"), std::string::npos);

    // The older call answers the same way.
    auto older = loadPackage(readerPackage(2), {Extension::Permission::named("tabs"),
                                                Extension::Permission::sites("http://127.0.0.1/*")});
    auto olderPage = ownPage(older->baseURL() + "page.html", older);
    EXPECT_EQ(run(olderPage, "return JSON.stringify(await chrome.tabs.executeScript(1, {file: 'reader.js'}));"), "[null]");
    EXPECT_EQ(run(olderPage, "return JSON.stringify(await chrome.tabs.executeScript(1, {code: '({n: 2, f() {}}).n'}));"),
              "[2]");
}

// Script for a tab that is loading a page runs in that page once it is parsed, not in the
// one the load replaces; asked to run at once, it runs in what the tab holds.
TEST_F(ExtensionBrowserAPITest, InjectedScriptRunsInThePageTheTabIsLoading) {
    ASSERT_TRUE(runUntil([&] { return pageHasLoaded(view, server.url("/")); }, std::chrono::seconds(60)));
    auto reader = loadPackage(readerPackage(3), {Extension::Permission::sites("http://127.0.0.1/*")});
    auto page = ownPage(reader->baseURL() + "page.html", reader);
    // The next page's answer is held until the test lets it go: meanwhile the tab is loading it
    // and still shows the page before.
    server.set("/next", {"<!doctype html><title>Next</title><p>The next page"});
    WebKitPolicyDecision* held = nullptr;
    const gulong holding = g_signal_connect(
        view, "decide-policy",
        G_CALLBACK(+[](WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                       gpointer data) -> gboolean {
            if (type != WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
            *static_cast<WebKitPolicyDecision**>(data) = WEBKIT_POLICY_DECISION(g_object_ref(decision));
            return TRUE;
        }),
        &held);
    webkit_web_view_load_uri(view, server.url("/next").c_str());
    ASSERT_TRUE(runUntil([&] { return held != nullptr; }, std::chrono::seconds(40)));
    EXPECT_TRUE(webkit_web_view_is_loading(view));
    startPageScript(page, R"(
window.ran = [];
const title = (details) => chrome.scripting.executeScript(Object.assign({target: {tabId: 1}, func: () => document.title}, details))
  .then(([frame]) => frame.result, (e) => 'error: ' + e.message);
title({injectImmediately: true}).then((now) => ran.push('at once: ' + now));
title({}).then((idle) => ran.push('parsed: ' + idle));
return 'asked';)");
    auto ran = [&] { return look(page, "return ran.join('; ');"); };
    ASSERT_TRUE(runUntil([&] { return ran().starts_with("at once: "); }, std::chrono::seconds(40))) << ran();
    // The one that waits for the page has not run in the page before it.
    EXPECT_EQ(ran(), "at once: Page");
    webkit_policy_decision_use(held);
    g_object_unref(held);
    g_signal_handler_disconnect(view, holding);
    EXPECT_TRUE(runUntil([&] { return ran().find("parsed") != std::string::npos; }, std::chrono::seconds(40))) << ran();
    EXPECT_EQ(ran(), "at once: Page; parsed: Next");
}

TEST_F(ExtensionBrowserAPITest, TabMessagesAndPortsReachTheTabsFrames) {
    auto [frames, page] = openFramesPage(framesPackage());
    const std::string ask =
        "const ask = (...args) => chrome.tabs.sendMessage(...args).then((r) => String(r), (e) => 'error: ' + "
        "e.message);";
    // Both frames' scripts have started once the frame answers.
    ASSERT_TRUE(runUntil(
        [&] {
            return run(page, ask + "return await ask(1, 'frame');") == "frame got frame from " + frames->uniqueID();
        },
        std::chrono::seconds(40)));
    EXPECT_EQ(run(page, ask + "return JSON.stringify(await Promise.all([ask(1, 'top'), ask(1, 'frame', {frameId: 0}),"
                              " ask(1, 'nobody'), ask(99, 'x'), ask(2, 'x')]));"),
              "[\"top got top from " + frames->uniqueID() + "\",\"error: " + Bridge::closedBeforeAnswer +
                  "\",\"error: " + Bridge::closedBeforeAnswer +
                  "\",\"error: No tab with id: 99.\","
                  "\"error: Could not establish connection. Receiving end does not exist.\"]");
    EXPECT_EQ(run(page,
                  "return await new Promise((done) => chrome.tabs.sendMessage(99, 'x', (r) =>"
                  " done(String(r) + ' ' + chrome.runtime.lastError.message)));"),
              "undefined No tab with id: 99.");

    // A port reaches every frame, or the one named.
    const std::string talk =
        "const talk = (info, count) => new Promise((done) => {"
        "  const port = chrome.tabs.connect(1, info), got = [];"
        "  port.onMessage.addListener((m) => { got.push(m); if (got.length === count) { port.disconnect(); "
        "done(got.sort().join()); } });"
        "  port.postMessage('hi'); });";
    EXPECT_EQ(run(page, talk + "return await talk({name: 'p'}, 2) + ' | ' + await talk({name: 'q', frameId: 0}, 1);"),
              "frame:hi:p,top:hi:p | top:hi:q");

    // A document without the scripts ends the frames' contexts: nobody is left to answer, and none wait.
    webkit_web_view_load_uri(view, "about:blank");
    ASSERT_TRUE(runUntil([&] { return pageHasLoaded(view, "about:blank"); }, std::chrono::seconds(40)));
    EXPECT_EQ(run(page, ask + "return JSON.stringify(await Promise.all([ask(1, 'top'), ask(1, 'frame')]));"),
              "[\"error: Could not establish connection. Receiving end does not exist.\","
              "\"error: Could not establish connection. Receiving end does not exist.\"]");
}

// A frame whose script reached the API before the top document's keeps its
// context when the top document's script calls.
TEST_F(ExtensionBrowserAPITest, AFrameThatCallsBeforeTheTopDocumentKeepsItsContext) {
    WebKitWebView* page = openFramesPage(framesCallingFirstPackage()).page;
    const std::string ask =
        "const ask = (m) => chrome.tabs.sendMessage(1, m).then((r) => String(r), (e) => 'error: ' + e.message);";
    ASSERT_TRUE(runUntil([&] { return look(page, ask + "return await ask('top');") == "top got top"; },
                         std::chrono::seconds(40)));
    EXPECT_EQ(run(page, ask + "return await ask('frame');"), "frame got frame");
}

// A settings extension: its popup and its content script both listen to
// storage changes, and say when their listener is waiting for events.
testing::PackageFiles settingsPackage() {
    testing::PackageFiles files;
    files["manifest.json"] = R"({
  "manifest_version": 3, "name": "Settings", "version": "1.0",
  "permissions": ["storage"], "host_permissions": ["http://127.0.0.1/*"],
  "action": {"default_popup": "popup.html"}, "options_page": "options.html",
  "content_scripts": [{"matches": ["http://127.0.0.1/*"], "js": ["listen.js"]}]
})";
    files["listen.js"] = R"(
chrome.storage.onChanged.addListener((changes) => {
  document.documentElement.dataset.heard = Object.keys(changes).join();
});
// The first pull goes out as the document is ready; a call made once it has loaded is answered after it.
const listening = () => chrome.storage.local.get("k").then(() => { document.documentElement.dataset.listening = "yes"; });
if (document.readyState === "complete") listening(); else addEventListener("load", listening);
)";
    files["popup.html"] = "<!doctype html><title>Popup</title><script src=listen.js></script><p>Popup\n";
    files["options.html"] = "<!doctype html><title>Options</title><p>Options\n";
    return files;
}

// Storage events answer the pulls that pages hold open. A popup that closes
// and a tab that navigates while such an answer is on its way must leave the
// browser running, round after round, whichever comes first.
TEST_F(ExtensionBrowserAPITest, PagesThatGoWhileAStorageEventIsOnItsWayLeaveTheBrowserRunning) {
    auto settings = loadPackage(settingsPackage(), {Extension::Permission::named("storage"),
                                                    Extension::Permission::sites("http://127.0.0.1/*")});
    auto options = ownPage(*settings->optionsPageURL(), settings);
    server.set("/a", {"<!doctype html><title>A</title><p>A"});
    server.set("/b", {"<!doctype html><title>B</title><p>B"});
    engine->attach(webkit_web_view_get_user_content_manager(view));
    const auto listening = [](WebKitWebView* page) {
        return run(page, "return String(document.documentElement.dataset.listening);") == "yes";
    };
    auto action = settings->action(here);
    std::string address = server.url("/a");
    webkit_web_view_load_uri(view, address.c_str());
    // A stress run takes its rounds from KORVALIN_STRESS_ROUNDS (200 finds the old fault);
    // the suite runs enough to keep the path covered.
    const char* asked = std::getenv("KORVALIN_STRESS_ROUNDS");
    const int rounds = asked ? std::max(1, std::atoi(asked)) : 20;
    for (int round = 0; round < rounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const auto number = std::to_string(round);
        settings->performAction(here);
        auto popup = action->popupWebView();
        ASSERT_TRUE(popup);
        ASSERT_TRUE(runUntil([&] { return listening(popup) && listening(view); }, std::chrono::seconds(60)));

        // Both pages write, and go at once, or once the other page's write is answered.
        startPageScript(popup, "chrome.storage.local.set({popup: " + number + "}); return 0;");
        auto written = startPageScript(options, "await chrome.storage.local.set({options: " + number + "}); return 0;");
        if (round % 2 && !runUntil([&] { return written->done; }, std::chrono::seconds(60))) FAIL() << "no answer";
        action->closePopup();
        address = server.url(round % 2 ? "/a" : "/b");
        webkit_web_view_load_uri(view, address.c_str());

        ASSERT_EQ(run(options, "await chrome.storage.local.set({after: " + number + "}); return 'stored';"), "stored");
        ASSERT_TRUE(runUntil([&] { return pageHasLoaded(view, address); }, std::chrono::seconds(60)));
    }

    // The pages that come next still hear changes.
    settings->performAction(here);
    auto popup = action->popupWebView();
    ASSERT_TRUE(runUntil([&] { return listening(popup) && listening(view); }, std::chrono::seconds(60)));
    run(options, "await chrome.storage.local.set({last: 1}); return 0;");
    EXPECT_TRUE(runUntil([&] {
        return run(popup, "return String(document.documentElement.dataset.heard);") == "last" &&
               run(view, "return String(document.documentElement.dataset.heard);") == "last";
    }));
}

// A keyboard extension that shows its help as its own page in a frame of the
// web page; the help page, styled by a sheet of its own, stores what it shows
// and asks the worker, and tells the page around it what it got. Only the
// page is shared with web pages, not its style sheet and script.
testing::PackageFiles helpFramePackage() {
    testing::PackageFiles files;
    files["manifest.json"] = R"({
  "manifest_version": 3, "name": "Keys", "version": "1.0",
  "permissions": ["storage"], "host_permissions": ["http://127.0.0.1/*"],
  "background": {"service_worker": "bg.js"},
  "content_scripts": [{"matches": ["http://127.0.0.1/*"], "js": ["keys.js"]}],
  "web_accessible_resources": [{"resources": ["help.html"], "matches": ["http://127.0.0.1/*"]}]
})";
    files["bg.js"] = R"(
chrome.runtime.onMessage.addListener((message, sender, sendResponse) => sendResponse("worker shows " + message.help));
)";
    files["keys.js"] = R"(
const frame = document.createElement("iframe");
frame.src = chrome.runtime.getURL("help.html");
document.body.append(frame);
)";
    files["help.html"] =
        "<!doctype html><title>Help</title><link rel=stylesheet href=help.css><p>Help<script src=help.js></script>\n";
    files["help.css"] = "p { color: rgb(1, 2, 3) }";
    files["help.js"] = R"(
(async () => {
  await chrome.storage.local.set({help: location.pathname});
  const { help } = await chrome.storage.local.get("help");
  const color = getComputedStyle(document.querySelector("p")).color;
  parent.postMessage("help: " + await chrome.runtime.sendMessage({help}) + " in " + color, "*");
})().catch((error) => parent.postMessage("help failed: " + error.message, "*"));
)";
    return files;
}

TEST_F(ExtensionBrowserAPITest, TheExtensionsOwnPageFramedInAWebPageHasThePageAPI) {
    auto keys = loadPackage(helpFramePackage(), {Extension::Permission::named("storage"),
                                                 Extension::Permission::sites("http://127.0.0.1/*")});
    ASSERT_TRUE(backgroundReady(*keys));
    // Before any frame, the page itself cannot run the help's script.
    server.set("/keys", {"<!doctype html><title>Keys</title><p>Keys<script>"
                         "addEventListener('message', (e) => { document.documentElement.dataset.help = e.data; });"
                         "const script = document.createElement('script');"
                         "script.src = '" + keys->baseURL() + "help.js';"
                         "script.onload = script.onerror = (e) => { document.documentElement.dataset.own = e.type; };"
                         "document.head.append(script);"
                         "</script>"});
    attachAndLoad(*engine, view, server.url("/keys"));
    EXPECT_TRUE(runUntil(
        [&] {
            return look(view, "return String(document.documentElement.dataset.help);") ==
                   "help: worker shows /help.html in rgb(1, 2, 3)";
        },
        std::chrono::seconds(40)))
        << run(view, "return String(document.documentElement.dataset.help);");
    EXPECT_EQ(run(view, "return String(document.documentElement.dataset.own);"), "error");

    // The page around it sees no API, and cannot speak for the frame without its token.
    EXPECT_EQ(run(view, "return typeof chrome;"), "undefined");
    EXPECT_EQ(run(view,
                  "try { await webkit.messageHandlers.korvalinFrames.postMessage({kind: 'hello', top: true});"
                  " return 'answered'; } catch (e) { return e.message; }"),
              "Denied.");
}

// One extension's content script throws as it starts and later; another's
// listens to errors from the start.
testing::PackageFiles throwerPackage() {
    testing::PackageFiles files;
    files["manifest.json"] = R"({
  "manifest_version": 3, "name": "Thrower", "version": "1.0",
  "content_scripts": [{"matches": ["http://127.0.0.1/*"], "js": ["throw.js"]}]
})";
    files["throw.js"] = R"(
setTimeout(() => { document.documentElement.dataset.thrown = "yes"; throw new Error("the thrower's later error"); });
throw new Error("the thrower's first error");
)";
    return files;
}

testing::PackageFiles errorListenerPackage() {
    testing::PackageFiles files;
    files["manifest.json"] = R"({
  "manifest_version": 3, "name": "Listener", "version": "1.0",
  "content_scripts": [{"matches": ["http://127.0.0.1/*"], "js": ["listen.js"], "run_at": "document_start"}]
})";
    files["listen.js"] = R"(
window.heard = [];
const hear = (event) => heard.push(event.message);
addEventListener("error", hear);
addEventListener("error", { handleEvent: (event) => heard.push("object " + event.message) }, true);
window.onerror = (message) => { heard.push("onerror " + message); };
)";
    return files;
}

TEST_F(ExtensionBrowserAPITest, AContentScriptsErrorsStayOutOfOtherExtensionsWorlds) {
    auto listener = loadPackage(errorListenerPackage(), {Extension::Permission::sites("http://127.0.0.1/*")});
    loadPackage(throwerPackage(), {Extension::Permission::sites("http://127.0.0.1/*")});
    const auto world = ContentScripts::worldName(*listener);
    attachAndLoad(*engine, view, server.url("/"));
    ASSERT_TRUE(runUntil([&] { return look(view, "return String(document.documentElement.dataset.thrown);") == "yes"; },
                         std::chrono::seconds(40)));
    // Both errors have been reported by now: each in the task that threw it.
    EXPECT_EQ(run(view, "return JSON.stringify(heard);", world.c_str()), "[]");

    // The world's listeners still hear what reaches them whole, and a removed one no longer does.
    EXPECT_EQ(run(view,
                  "dispatchEvent(new ErrorEvent('error', {message: 'whole', error: new Error('whole')}));"
                  "removeEventListener('error', hear);"
                  "dispatchEvent(new ErrorEvent('error', {message: 'again', error: new Error('again')}));"
                  "return JSON.stringify(heard.sort());",
                  world.c_str()),
              R"(["object again","object whole","onerror again","onerror whole","whole"])");
}

}  // namespace
}  // namespace korvalin::guitest
