#include <gtest/gtest.h>
#include <gtkmm.h>

#include <chrono>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "gui/LocalServer.h"
#include "gui/MainLoop.h"
#include "shell/AppDelegate.h"
#include "shell/BrowserApplication.h"
#include "storage/AppDatabase.h"
#include "storage/Database.h"
#include "store/Browser.h"
#include "support/TempFolder.h"
#include "web/PaneView.h"
#include "window/BrowserWindowController.h"
#include "window/MainWindow.h"

namespace korvalin::guitest {
namespace {

using apptest::TempFolder;

// Runs the application with `arguments` until `done` holds once its main
// window is showing, then closes that window; answers whether the application
// got there and ended by itself (a run that takes too long is stopped).
bool runUntilShown(
    BrowserApplication& browser, std::vector<std::string> arguments,
    const std::function<bool()>& done = [] { return true; }) {
    bool finished = false;
    auto started = std::chrono::steady_clock::now();
    sigc::connection poll = Glib::signal_timeout().connect(
        [&] {
            AppDelegate* delegate = browser.delegate();
            finished = delegate && delegate->windowController() && delegate->windowController()->isVisible() && done();
            if (finished) {
                // Closing the last window is what ends the application.
                browser.application().get_active_window()->close();
                return false;
            }
            if (std::chrono::steady_clock::now() - started > std::chrono::seconds(30)) {
                browser.application().quit();
                return false;
            }
            return true;
        },
        20);
    arguments.insert(arguments.begin(), "korvalin");
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    int status = browser.run(static_cast<int>(argv.size()), argv.data());
    poll.disconnect();
    return finished && status == 0;
}

// Calls `visit` with the action and target of every item of the menu.
void forEachItem(GMenuModel* model, const std::function<void(const std::string&, GVariant*)>& visit) {
    for (int i = 0; i < g_menu_model_get_n_items(model); ++i) {
        char* action = nullptr;
        if (g_menu_model_get_item_attribute(model, i, G_MENU_ATTRIBUTE_ACTION, "s", &action)) {
            GVariant* target = g_menu_model_get_item_attribute_value(model, i, G_MENU_ATTRIBUTE_TARGET, nullptr);
            visit(action, target);
            if (target) g_variant_unref(target);
        }
        g_free(action);
        for (const char* link : {G_MENU_LINK_SECTION, G_MENU_LINK_SUBMENU}) {
            if (GMenuModel* inner = g_menu_model_get_item_link(model, i, link)) {
                forEachItem(inner, visit);
                g_object_unref(inner);
            }
        }
    }
}

// A menu item runs what its action names in the window ("win.") or the
// application ("app."), with its target as the parameter: an item whose action
// is missing, takes another parameter, or is shared with another item does
// nothing or the wrong thing when chosen.
TEST(BrowserApplication, EveryMenuItemReachesAnActionOfItsOwn) {
    TempFolder folder;
    BrowserApplication browser(AppPaths::under(folder.path()), true);
    int items = 0;
    std::vector<std::string> unreached;
    std::set<std::string> seen, shared;
    ASSERT_TRUE(runUntilShown(browser, {}, [&] {
        auto* controller = dynamic_cast<BrowserWindowController*>(browser.delegate()->windowController());
        if (!controller) return false;
        GActionGroup* window = G_ACTION_GROUP(controller->window().gobj());
        GActionGroup* application = G_ACTION_GROUP(browser.application().gobj());
        forEachItem(controller->menu().model()->gobj(), [&](const std::string& detailed, GVariant* target) {
            ++items;
            char* printed = target ? g_variant_print(target, TRUE) : nullptr;
            std::string named = detailed + (printed ? "(" + std::string(printed) + ")" : "");
            g_free(printed);
            if (!seen.insert(named).second) shared.insert(named);
            GActionGroup* group = detailed.starts_with("win.") ? window : detailed.starts_with("app.") ? application
                                                                                                       : nullptr;
            std::string name = detailed.substr(detailed.find('.') + 1);
            if (!group || !g_action_group_has_action(group, name.c_str())) {
                unreached.push_back(named + ": no such action");
                return;
            }
            const GVariantType* parameter = g_action_group_get_action_parameter_type(group, name.c_str());
            if (target ? !parameter || !g_variant_is_of_type(target, parameter) : parameter != nullptr)
                unreached.push_back(named + ": another parameter");
        });
        return true;
    }));
    EXPECT_GT(items, 40);
    EXPECT_EQ(unreached, std::vector<std::string>{});
    EXPECT_EQ(shared, std::set<std::string>{});
}

TEST(BrowserApplication, StartsOnAnEmptyDataFolderAndRestoresItsTabOnTheNextStart) {
    TempFolder folder;
    AppPaths paths = AppPaths::under(folder.path());
    const std::string link = "http://127.0.0.1:9/restored";
    UUID tabID;
    {
        BrowserApplication browser(paths, true);
        ASSERT_TRUE(runUntilShown(browser, {link}));
        std::optional<Tab> tab = browser.delegate()->browser().focusedTab();
        ASSERT_TRUE(tab);
        EXPECT_EQ(tab->url.absoluteString(), link);
        tabID = tab->id;
    }
    EXPECT_TRUE(std::filesystem::exists(paths.appDatabase()));
    EXPECT_TRUE(std::filesystem::is_directory(paths.dataFolder / "Profiles"));

    BrowserApplication again(paths, true);
    ASSERT_TRUE(runUntilShown(again, {}));
    std::optional<Tab> restored = again.delegate()->browser().focusedTab();
    ASSERT_TRUE(restored);
    EXPECT_EQ(restored->id, tabID);
    EXPECT_EQ(restored->url.absoluteString(), link);
}

// An empty argument opens nothing, and text that is neither an address nor a
// file opens what the Command Bar makes of it, never a path in the working folder.
TEST(BrowserApplication, OpensTheArgumentsAsTheUserMeantThem) {
    TempFolder folder;
    BrowserApplication browser(AppPaths::under(folder.path()), true);
    const std::string typed = "http://127.0.0.1:9/typed";
    ASSERT_TRUE(runUntilShown(browser, {"", "127.0.0.1:9/typed"}, [&] {
        std::optional<Tab> tab = browser.delegate()->browser().focusedTab();
        return tab && tab->url.absoluteString() == typed;
    }));
    std::vector<std::string> opened;
    for (const Tab& tab : browser.delegate()->browser().state().tabs()) opened.push_back(tab.url.absoluteString());
    EXPECT_EQ(opened, std::vector<std::string>{typed});
}

// Installed extensions load after the window's first frames, and their
// backgrounds start after the first page; the tab the start opens must still
// get their content scripts on that page, and answers from the backgrounds.
TEST(BrowserApplication, TheTabOpenedAtStartRunsTheContentScriptsOfInstalledExtensions) {
    TempFolder folder;
    AppPaths paths = AppPaths::under(folder.path());
    LocalServer server(std::map<std::string, Resource>{{"/", {"<html><head><title>Plain</title></head></html>"}}});
    UUID profile;
    {
        auto store = Browser::open(paths.appDatabase());
        profile = store->profiles().front().id;
    }
    Extension extension{.id = UUID::random(), .name = "Marker"};
    extension.allowed = {Extension::Permission::sites("http://127.0.0.1/*")};
    std::filesystem::path package = paths.dataFolder / "Extensions" / extension.id.string();
    std::filesystem::create_directories(package);
    std::ofstream(package / "manifest.json")
        << R"({"manifest_version": 3, "name": "Marker", "version": "1", "host_permissions": ["http://127.0.0.1/*"],
  "background": {"service_worker": "bg.js"},
  "content_scripts": [{"matches": ["http://127.0.0.1/*"], "js": ["mark.js"], "run_at": "document_start"}]})";
    std::ofstream(package / "mark.js") << "document.addEventListener('DOMContentLoaded', () => { document.title = 'Marked';"
                                          " chrome.runtime.sendMessage('hi').then((answer) => { document.title += ' ' + answer; }); });";
    std::ofstream(package / "bg.js") << "chrome.runtime.onMessage.addListener((message, sender, reply) => reply('answered'));";
    AppDatabase::open(paths.appDatabase()).save(extension, profile);

    BrowserApplication browser(paths, true);
    std::string title;
    EXPECT_TRUE(runUntilShown(browser, {server.url("/")}, [&] {
        std::optional<Tab> tab = browser.delegate()->browser().focusedTab();
        title = tab ? tab->title() : "";
        return title == "Marked answered";
    })) << "the tab's title is " << title;
}

// Hand-edited split sizes used to place a divider fifty window widths away,
// which ended the program at every start.
TEST(BrowserApplication, StartsOnASplitWhoseStoredSizesAreNotFractionsWithBothPanesInTheWindow) {
    TempFolder folder;
    AppPaths paths = AppPaths::under(folder.path());
    UUID left, right;
    {
        auto store = Browser::open(paths.appDatabase());
        left = store->openTab(*URL::parse("http://127.0.0.1:9/left"));
        right = store->openTab(*URL::parse("http://127.0.0.1:9/right"));
        ASSERT_TRUE(store->createSplit({left, right}));
    }
    Database::open(paths.appDatabase().string()).withConnection([](Connection& db) {
        db.execute(R"(UPDATE "split" SET "layout" = replace("layout", '"sizes":[0.5,0.5]', '"sizes":[50,50]'))");
        EXPECT_EQ(db.queryValue<std::int64_t>(R"(SELECT count(*) FROM "split" WHERE "layout" LIKE '%[50,50]%')"), 1);
    });

    BrowserApplication browser(paths, true);
    auto panesInside = [&] {
        auto* window = dynamic_cast<BrowserWindowController*>(browser.delegate()->windowController());
        if (!window || window->webContent().panes().size() != 2) return false;
        const int windowWidth = window->window().get_width();
        for (const UUID& id : {left, right}) {
            PaneView* pane = window->webContent().panes().at(id);
            graphene_rect_t bounds;
            if (!pane->get_width() || !gtk_widget_compute_bounds(GTK_WIDGET(pane->gobj()),
                                                                  GTK_WIDGET(window->window().gobj()), &bounds))
                return false;
            if (bounds.origin.x < 0 || bounds.origin.x + bounds.size.width > windowWidth) return false;
        }
        return true;
    };
    EXPECT_TRUE(runUntilShown(browser, {}, panesInside));
}

// A second start of the program is only a messenger: its link opens as a tab
// in the running one, which owns the data folder.
TEST(BrowserApplication, ASecondStartHandsItsLinkToTheRunningOne) {
    TempFolder folder;
    AppPaths paths = AppPaths::under(folder.path());
    const std::string link = "http://127.0.0.1:9/handed-over";
    BrowserApplication browser(paths);
    std::unique_ptr<GSubprocess, void (*)(gpointer)> second(nullptr, g_object_unref);
    auto handedOver = [&] {
        if (!second) {
            GSubprocessLauncher* launcher = g_subprocess_launcher_new(G_SUBPROCESS_FLAGS_NONE);
            // Should the hand-over fail, the second start must not share our data.
            g_subprocess_launcher_setenv(launcher, "XDG_DATA_HOME", (folder / "elsewhere").c_str(), TRUE);
            const char* argv[] = {KORVALIN_EXECUTABLE, link.c_str(), nullptr};
            second.reset(g_subprocess_launcher_spawnv(launcher, argv, nullptr));
            g_object_unref(launcher);
        }
        std::optional<Tab> tab = browser.delegate()->browser().focusedTab();
        return tab && tab->url.absoluteString() == link;
    };
    EXPECT_TRUE(runUntilShown(browser, {}, handedOver));
    ASSERT_TRUE(second);
    // The identifier goes away once the process has ended and been reaped.
    bool ended =
        runUntil([&] { return g_subprocess_get_identifier(second.get()) == nullptr; }, std::chrono::seconds(10));
    if (!ended) g_subprocess_force_exit(second.get());
    ASSERT_TRUE(ended);
    EXPECT_TRUE(g_subprocess_get_successful(second.get()));
}

}  // namespace
}  // namespace korvalin::guitest
