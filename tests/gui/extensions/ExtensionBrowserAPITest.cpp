#include <gtest/gtest.h>
#include <webkit/webkit.h>

#include "app/TempFolder.h"
#include "extensions/engine/WebKitEngine.h"
#include "gui/LocalServer.h"
#include "gui/MainLoop.h"
#include "gui/PageScript.h"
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
struct FakeDelegate : engine::ControllerDelegate {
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
    void openOptionsPage(engine::Controller&, engine::Context&, engine::Completion done) override { done(std::nullopt); }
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

std::string run(WebKitWebView* view, const std::string& body) {
    auto result = startPageScript(view, body);
    runUntil([&] { return result->done; }, std::chrono::seconds(40));
    return result->text;
}

// The Fixture loaded into a controller whose delegate shows one window with a
// tab on the local server (the extension may read it) and one elsewhere.
class ExtensionBrowserAPITest : public ::testing::Test {
protected:
    void SetUp() override {
        session = webkit_network_session_new((folder / "data").c_str(), (folder / "cache").c_str());
        engine = std::make_unique<WebKitEngine>(session, ExtensionStorageDatabase::open(std::nullopt, folder / "data"),
                                                folder / "unpacked");
        engine->setDelegate(&delegate);
        testing::writePackage(folder / "package", testing::fixturePackage(3));
        window = gtk_window_new();
        view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "network-session", session, nullptr));
        gtk_window_set_child(GTK_WINDOW(window), GTK_WIDGET(view));
        gtk_window_present(GTK_WINDOW(window));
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

        auto extension = engine->readExtension(folder / "package", id);
        context = std::dynamic_pointer_cast<WebKitContext>(engine->makeContext(extension, id, id.string()));
        context->setPermissionStatus(Extension::Permission::named("storage"), engine::PermissionState::grantedExplicitly);
        context->setPermissionStatus(Extension::Permission::sites("http://127.0.0.1/*"),
                                     engine::PermissionState::grantedExplicitly);
        engine->load(context);
        engine->didOpenWindow(delegate.window);
        engine->didOpenTab(here);
        engine->didOpenTab(elsewhere);
    }
    void TearDown() override {
        for (auto page : pages) g_object_unref(page);
        gtk_window_destroy(GTK_WINDOW(window));
        context.reset();
        engine.reset();
        g_object_unref(session);
    }

    // One of the extension's own pages, loaded and with its API ready.
    WebKitWebView* ownPage(const std::string& url) {
        auto configuration = context->configuration();
        auto page = WEBKIT_WEB_VIEW(g_object_ref_sink(g_object_new(
            WEBKIT_TYPE_WEB_VIEW, "network-session", configuration.session.get(), "settings",
            configuration.settings.get(), "user-content-manager", configuration.userContent.get(), nullptr)));
        pages.push_back(page);
        context->adoptView(page);
        webkit_web_view_load_uri(page, url.c_str());
        EXPECT_TRUE(runUntil([&] { return run(page, "return typeof chrome.tabs;") == "object"; }, std::chrono::seconds(40)));
        return page;
    }

    apptest::TempFolder folder;
    UUID id = UUID::random();
    WebKitNetworkSession* session = nullptr;
    std::unique_ptr<WebKitEngine> engine;
    FakeDelegate delegate;
    std::shared_ptr<FakeTab> here, elsewhere;
    std::shared_ptr<WebKitContext> context;
    GtkWidget* window = nullptr;
    WebKitWebView* view = nullptr;
    std::vector<WebKitWebView*> pages;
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

    EXPECT_EQ(run(page, "const w = await chrome.windows.getCurrent({populate: true});"
                        "return JSON.stringify([w.id, w.focused, w.tabs.length, w.width]);"),
              "[1,true,2,1200]");
    EXPECT_EQ(run(page, "return String(await chrome.tabs.getCurrent());"), "undefined");
    auto failure = [&](const std::string& call) {
        return run(page, "try { await " + call + "; return 'done'; } catch (e) { return e.message; }");
    };
    EXPECT_EQ(failure("chrome.tabs.create({url: 'http://example.test/'})"), "Not supported");
    EXPECT_EQ(failure("chrome.windows.remove(1)"), "Not supported");
    EXPECT_EQ(failure("chrome.tabs.get(99)"), "No tab with id: 99.");
    EXPECT_EQ(failure("chrome.tabs.update(1, {url: 'javascript:alert(1)'})"), "Cannot navigate to javascript:alert(1).");

    // Activations reach listeners with both tabs' ids.
    EXPECT_EQ(run(page, "window.seen = []; chrome.tabs.onActivated.addListener((i) => seen.push([i.tabId, i.previousTabId, i.windowId]));"
                        "await chrome.tabs.query({}); return 'listening';"),
              "listening");
    engine->didActivateTab(elsewhere, here);
    EXPECT_TRUE(runUntil([&] {
        return run(page, "return JSON.stringify(seen);") == "[[2,1,1]]";
    })) << run(page, "return JSON.stringify(seen);");

    // Updating a tab's address loads it in the tab's view.
    EXPECT_EQ(failure("chrome.tabs.update(1, {url: '" + server.url("/again") + "'})"), "done");
    EXPECT_TRUE(runUntil([&] {
        const char* uri = webkit_web_view_get_uri(view);
        return uri && uri == server.url("/again");
    }));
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
    ASSERT_TRUE(runUntil([&] { return run(popup, "return location.protocol + document.readyState;") == "webkit-extension:complete"; },
                         std::chrono::seconds(40)));
    run(popup, "document.getElementById('ask').click(); return 0;");
    EXPECT_TRUE(runUntil([&] {
        return run(popup, "return document.getElementById('answer').textContent;") == "worker answers popup";
    }, std::chrono::seconds(40)));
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

}  // namespace
}  // namespace korvalin::guitest
