#include <gmock/gmock.h>

#include "app/extensions/RuntimeFixture.h"

namespace korvalin::apptest {
namespace {

class WebExtensionsTabsTest : public RuntimeTest {
protected:
    // The controller's notices as text, tabs named by `names`.
    std::vector<std::string> notices(const UUID& profile) {
        std::vector<std::string> result;
        for (const auto& notice : std::exchange(controller(profile).notices, {})) {
            std::string line = notice.kind + " " + name(notice.tab);
            if (notice.kind == "activate") line += " after " + name(notice.previous);
            if (notice.kind == "change") line += " " + std::to_string(notice.changes);
            result.push_back(line);
        }
        return result;
    }
    std::string name(const std::shared_ptr<engine::Tab>& tab) const {
        if (!tab) return "none";
        auto found = names.find(dynamic_cast<ExtensionTab&>(*tab).tabID());
        return found == names.end() ? "?" : found->second;
    }
    // Opens a tab (it gets the focus) and, unless `later`, its web view.
    UUID openTab(const std::string& tabName, bool later = false) {
        UUID id = browser->openTab(*URL::parse("https://" + tabName + ".test/"));
        names[id] = tabName;
        if (!later) openView(id);
        return id;
    }
    WebKitWebView* openView(const UUID& tab) {
        WebKitWebView* view = makeView();
        viewsOfTabs[tab] = view;
        // Tabs open in the active Space.
        manager->didOpen(view, tab, browser->activeSpace().profileID);
        return view;
    }
    // Which tab an action of the extension is asked for, i.e. the active tab its controller sees.
    std::string activeTabSeenBy(const UUID& extension) {
        context(extension)->actionsAskedFor.clear();
        manager->appearance(extension);
        return name(context(extension)->actionsAskedFor.at(0));
    }

    std::map<UUID, std::string> names;
    std::map<UUID, WebKitWebView*> viewsOfTabs;
};

// Every tab of the store is a tab to its Profile's extensions, whether or not
// it has a view: one without is discarded and answers what the store keeps of
// it; it stays the same tab while its view comes and goes, and closes with the store's tab.
TEST_F(WebExtensionsTabsTest, EveryTabOfTheStoreIsATabWithOrWithoutItsView) {
    UUID extension = install("A", home);
    start();
    UUID a = openTab("a", true);
    EXPECT_EQ(notices(home), (std::vector<std::string>{"open a", "activate a after none"}));
    EXPECT_EQ(activeTabSeenBy(extension), "a");
    auto& asking = *context(extension);
    // A fake view stands in for the window.
    manager->didOpenWindow(reinterpret_cast<GtkWindow*>(makeView()));
    notices(home);
    auto windowTabs = [&] {
        return controller(home).delegate->openWindows(controller(home), asking).at(0)->tabs(asking);
    };
    ASSERT_EQ(windowTabs().size(), 1u);
    auto tab = windowTabs().at(0);
    EXPECT_TRUE(tab->isDiscarded(asking));
    EXPECT_EQ(tab->url(asking), "https://a.test/");
    EXPECT_FALSE(tab->webView(asking));

    WebKitWebView* view = openView(a);
    EXPECT_TRUE(notices(home).empty());
    EXPECT_EQ(windowTabs().at(0), tab);
    EXPECT_FALSE(tab->isDiscarded(asking));
    EXPECT_EQ(tab->webView(asking), view);

    // Unloaded, it stays the same tab; closed, it goes.
    manager->didClose(view);
    EXPECT_EQ(notices(home), (std::vector<std::string>{"change a 2"}));
    EXPECT_TRUE(tab->isDiscarded(asking));
    browser->closeTab(a);
    EXPECT_EQ(notices(home), (std::vector<std::string>{"close a"}));
}

TEST_F(WebExtensionsTabsTest, FocusBackAndForthReportsEachChangeWithThePreviousTabOnce) {
    UUID extension = install("A", home);
    start();
    UUID a = openTab("a");
    UUID b = openTab("b");
    notices(home);
    const int loads = context(extension)->backgroundLoads;
    browser->showTab(a);
    browser->showTab(b);
    browser->showTab(b);
    EXPECT_EQ(notices(home), (std::vector<std::string>{"activate a after b", "activate b after a"}));
    // Each activation wakes the Profile's backgrounds.
    EXPECT_EQ(context(extension)->backgroundLoads - loads, 2);
    EXPECT_EQ(activeTabSeenBy(extension), "b");
}

TEST_F(WebExtensionsTabsTest, FocusInAnotherProfileIsReportedToThatProfileOnly) {
    UUID ofHome = install("A", home);
    UUID ofWork = install("B", work);
    start();
    UUID a = openTab("a");
    UUID workSpace = browser->createSpace("Work", std::nullopt, SpaceColor{}, work);
    browser->switchToSpace(workSpace);
    openTab("w");
    notices(home);
    EXPECT_EQ(notices(work), (std::vector<std::string>{"open w", "activate w after none"}));
    EXPECT_EQ(activeTabSeenBy(ofHome), "none");
    EXPECT_EQ(activeTabSeenBy(ofWork), "w");

    // Back in the first Profile its remembered tab is active again: nothing is reported.
    browser->switchToSpace(browser->spaces(home).front().id);
    browser->showTab(a);
    EXPECT_TRUE(notices(home).empty());
    EXPECT_TRUE(notices(work).empty());
    EXPECT_EQ(activeTabSeenBy(ofHome), "a");
}

TEST_F(WebExtensionsTabsTest, ClosingTheActiveTabLeavesNoPreviousTab) {
    install("A", home);
    start();
    UUID a = openTab("a");
    UUID b = openTab("b");
    notices(home);
    browser->closeTab(b);
    browser->showTab(a);
    manager->didClose(viewsOfTabs[b]);  // Closed already: nothing.
    EXPECT_EQ(notices(home), (std::vector<std::string>{"close b", "activate a after none"}));
}

TEST_F(WebExtensionsTabsTest, PropertyChangesAreReportedAndOnlyAStartingLoadWakesBackgrounds) {
    UUID extension = install("A", home);
    start();
    UUID a = openTab("a");
    WebKitWebView* view = viewsOfTabs[a];
    auto tab = controller(home).notices.at(0).tab;
    notices(home);
    EXPECT_TRUE(tab->isLoadingComplete(*context(extension)));
    // Before its view commits, the address the tab is to load.
    EXPECT_EQ(tab->url(*context(extension)), "https://a.test/");

    const int loads = context(extension)->backgroundLoads;
    setFakeLoading(view, true);
    setFakeURI(view, "https://a.test/next");
    setFakeTitle(view, "Next");
    setFakeLoading(view, false);
    EXPECT_EQ(notices(home), (std::vector<std::string>{"change a 2", "change a 256", "change a 128", "change a 2"}));
    EXPECT_EQ(context(extension)->backgroundLoads - loads, 1);
    EXPECT_EQ(tab->url(*context(extension)), "https://a.test/next");
    EXPECT_EQ(tab->title(*context(extension)), "Next");
    EXPECT_TRUE(tab->isSelected(*context(extension)));

    // A dropped view reports no more.
    manager->didClose(view);
    notices(home);
    setFakeTitle(view, "Later");
    EXPECT_TRUE(notices(home).empty());
}

// At start, backgrounds wait until a moment after a tab has loaded: ten of
// them starting would delay the drawing of the window's first page.
TEST_F(WebExtensionsTabsTest, BackgroundsLoadedAtStartWaitForTheFirstLoadedPage) {
    UUID extension = install("A", home);
    start(true);
    EXPECT_TRUE(controller(home).backgroundsHeld);
    UUID a = openTab("a");
    WebKitWebView* view = viewsOfTabs[a];
    const int loads = context(extension)->backgroundLoads;
    setFakeLoading(view, true);
    EXPECT_EQ(context(extension)->backgroundLoads, loads);
    EXPECT_TRUE(controller(home).backgroundsHeld);
    setFakeLoading(view, false);
    EXPECT_TRUE(controller(home).backgroundsHeld);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (controller(home).backgroundsHeld && std::chrono::steady_clock::now() < deadline)
        g_main_context_iteration(nullptr, TRUE);
    EXPECT_FALSE(controller(home).backgroundsHeld);
    // From then on, a starting load wakes them again.
    setFakeLoading(view, true);
    EXPECT_EQ(context(extension)->backgroundLoads - loads, 1);
}

TEST_F(WebExtensionsTabsTest, TheWindowIsToldToEveryControllerAndFollowsItsFocus) {
    UUID extension = install("A", home);
    start();
    // A fake view stands in for the window: it has "is-active".
    auto window = reinterpret_cast<GtkWindow*>(makeView());
    manager->didOpenWindow(window);
    EXPECT_EQ(controller(home).windows.size(), 1u);
    // Made later, told when made.
    EXPECT_EQ(controller(work).windows.size(), 1u);
    auto& delegate = *controller(home).delegate;
    auto context = this->context(extension);
    EXPECT_EQ(delegate.openWindows(controller(home), *context).size(), 1u);
    EXPECT_FALSE(delegate.focusedWindow(controller(home), *context));

    g_object_set(window, "is-active", TRUE, nullptr);
    EXPECT_TRUE(delegate.focusedWindow(controller(home), *context));
    g_object_set(window, "is-active", FALSE, nullptr);
    ASSERT_EQ(controller(home).focuses.size(), 2u);
    EXPECT_TRUE(controller(home).focuses[0]);
    EXPECT_FALSE(controller(home).focuses[1]);
    EXPECT_EQ(controller(work).focuses.size(), 2u);
}

}  // namespace
}  // namespace korvalin::apptest
