#include <gtest/gtest.h>
#include <sigc++/signal.h>

#include <string>
#include <vector>

#include "app/TempFolder.h"
#include "base/FileURL.h"
#include "platform/UserDefaults.h"
#include "shell/AppDelegate.h"
#include "shell/AppEnvironment.h"
#include "shell/MainWindow.h"
#include "store/Browser.h"

namespace korvalin {
namespace {

using apptest::TempFolder;
using Steps = std::vector<std::string>;

class FakeWindow : public MainWindow {
public:
    explicit FakeWindow(Steps& steps) : steps_(steps) {}
    void show() override {
        steps_.push_back("show");
        visible = true;
        minimized = false;
    }
    bool isVisible() const override { return visible; }
    bool isMinimized() const override { return minimized; }
    void showCommandBarForNewTab() override { steps_.push_back("commandBar"); }

    bool visible = false;
    bool minimized = false;

private:
    Steps& steps_;
};

// Records every request in order, with the store's delays where the order of
// restoring the preferences matters.
class FakeEnvironment : public AppEnvironment {
public:
    void explainKeychainIfNeeded() override { steps.push_back("keychain"); }
    std::unique_ptr<MainWindow> makeMainWindow(Browser& browser) override {
        steps.push_back("window unloadDelay=" + std::to_string(static_cast<int>(browser.unloadDelay())));
        auto made = std::make_unique<FakeWindow>(steps);
        window = made.get();
        return made;
    }
    void activate() override { steps.push_back("activate"); }
    sigc::connection scheduleRepeating(double seconds, std::function<void()> tick) override {
        steps.push_back("every " + std::to_string(static_cast<int>(seconds)));
        return timer.connect(std::move(tick));
    }
    void unloadHiddenTabs(Browser&) override { steps.push_back("unloadHiddenTabs"); }
    void archiveIdleItems(Browser&) override { steps.push_back("archiveIdleItems"); }
    void checkReminders(Browser&) override { steps.push_back("checkReminders"); }

    Steps steps;
    FakeWindow* window = nullptr;
    sigc::signal<void()> timer;
};

class AppDelegateTest : public ::testing::Test {
protected:
    AppDelegateTest() : defaults(folder / "preferences.ini") {}

    void makeDelegate() {
        delegate = std::make_unique<AppDelegate>(Browser::open(folder / "app.sqlite"), defaults,
                                                 fileURL(folder / "Downloads"), environment);
    }

    TempFolder folder;
    UserDefaults defaults;
    FakeEnvironment environment;
    std::unique_ptr<AppDelegate> delegate;
    URL first = *URL::parse("https://example.com/one");
    URL second = *URL::parse("https://example.org/two");
};

TEST_F(AppDelegateTest, LaunchRunsItsStepsInOrderAndOpensTheCommandBarWhenNothingIsVisible) {
    defaults.setDouble("unloadDelay", 300);
    defaults.setURL("downloadsFolder", fileURL(folder / "Chosen"));
    makeDelegate();
    delegate->didActivate();
    EXPECT_EQ(environment.steps, (Steps{"keychain", "archiveIdleItems", "window unloadDelay=300", "show", "commandBar",
                                        "activate", "every 60"}));
    EXPECT_EQ(delegate->windowController(), environment.window);
    EXPECT_EQ(delegate->downloads().chosenFolder(), fileURL(folder / "Chosen"));

    environment.steps.clear();
    delegate->didActivate();  // a later activation only reopens
    EXPECT_EQ(environment.steps, Steps{});
}

TEST_F(AppDelegateTest, ALinkThatStartsTheApplicationOpensBeforeTheWindowAndNoCommandBarShows) {
    makeDelegate();
    delegate->didOpen({first, second});
    EXPECT_EQ(environment.steps, (Steps{"activate", "keychain", "archiveIdleItems", "window unloadDelay=1800", "show",
                                        "activate", "every 60"}));
    EXPECT_EQ(delegate->browser().activeSpace().unpinnedItems.size(), 2u);
    ASSERT_TRUE(delegate->browser().focusedTab());
    EXPECT_EQ(delegate->browser().focusedTab()->url, second);
    EXPECT_EQ(delegate->downloads().chosenFolder(), std::nullopt);
    EXPECT_EQ(delegate->downloads().folder(), fileURL(folder / "Downloads"));
}

TEST_F(AppDelegateTest, LinksAfterLaunchOpenAsTabsAndShowTheHiddenWindow) {
    makeDelegate();
    delegate->didActivate();
    environment.window->visible = false;
    environment.steps.clear();

    delegate->didOpen({first, second});
    EXPECT_EQ(environment.steps, (Steps{"show", "activate"}));
    EXPECT_EQ(delegate->browser().activeSpace().unpinnedItems.size(), 2u);
    EXPECT_EQ(delegate->browser().focusedTab()->url, second);
}

TEST_F(AppDelegateTest, ReopenShowsOnlyAHiddenWindow) {
    makeDelegate();
    EXPECT_TRUE(delegate->applicationShouldHandleReopen());  // before launching: nothing to show
    delegate->didActivate();
    environment.steps.clear();

    EXPECT_TRUE(delegate->applicationShouldHandleReopen());  // visible
    environment.window->minimized = true;
    environment.window->visible = false;
    EXPECT_TRUE(delegate->applicationShouldHandleReopen());
    EXPECT_EQ(environment.steps, Steps{});

    environment.window->minimized = false;
    delegate->didActivate();
    EXPECT_EQ(environment.steps, Steps{"show"});
}

TEST_F(AppDelegateTest, TheTimerMaintainsTheStoreUntilTheDelegateIsGone) {
    makeDelegate();
    delegate->didActivate();
    environment.steps.clear();

    environment.timer.emit();
    EXPECT_EQ(environment.steps, (Steps{"unloadHiddenTabs", "archiveIdleItems", "checkReminders"}));

    delegate.reset();
    environment.steps.clear();
    environment.timer.emit();
    EXPECT_EQ(environment.steps, Steps{});
}

}  // namespace
}  // namespace korvalin
