#include <gtest/gtest.h>
#include <sigc++/signal.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "app/TempFolder.h"
#include "base/FileURL.h"
#include "platform/FakeNotificationCenter.h"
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
    void didClickNotification(const NotificationRequest& request) override {
        steps_.push_back("click " + request.identifier);
    }

    bool visible = false;
    bool minimized = false;

private:
    Steps& steps_;
};

// Records every request in order, with the store's delays where the order of
// restoring the preferences matters.
class FakeEnvironment : public AppEnvironment {
public:
    void explainKeychainIfNeeded() override {
        steps.push_back("keychain");
        // The notice waits on the user; the desktop's events go on meanwhile.
        if (whileExplaining) std::exchange(whileExplaining, {})();
    }
    std::unique_ptr<MainWindow> makeMainWindow(Browser& browser, DownloadManager&) override {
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
    sigc::connection watchLowMemory(std::function<void()> warning) override {
        return lowMemory.connect(std::move(warning));
    }
    NotificationCenter* notificationCenter() override { return withNotifications ? &center : nullptr; }
    sigc::connection scheduleOnce(double seconds, std::function<void()> fire) override {
        steps.push_back("once " + std::to_string(static_cast<int>(seconds)));
        return once.connect(std::move(fire));
    }

    Steps steps;
    FakeWindow* window = nullptr;
    sigc::signal<void()> timer;
    sigc::signal<void()> lowMemory;
    std::function<void()> whileExplaining;
    bool withNotifications = false;
    FakeNotificationCenter center;
    sigc::signal<void()> once;
};

class AppDelegateTest : public ::testing::Test {
protected:
    AppDelegateTest() : defaults(folder / "preferences.ini") {}

    void makeDelegate() {
        makeDelegate(Browser::open(folder / "app.sqlite", [this] { return now; }));
    }
    void makeDelegate(std::unique_ptr<Browser> browser) {
        delegate =
            std::make_unique<AppDelegate>(std::move(browser), defaults, fileURL(folder / "Downloads"), environment);
    }
    bool isArchived(const UUID& id) {
        const auto& archive = delegate->browser().archive();
        return std::any_of(archive.begin(), archive.end(), [&](const ArchivedItem& a) { return a.item.id() == id; });
    }

    TempFolder folder;
    Date now = Date::fromUnix(1'800'000'000);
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
    EXPECT_EQ(environment.steps,
              (Steps{"keychain", "window unloadDelay=300", "show", "commandBar", "activate", "every 60"}));
    EXPECT_EQ(delegate->windowController(), environment.window);
    EXPECT_EQ(delegate->downloadManager().downloads().chosenFolder(), fileURL(folder / "Chosen"));

    environment.steps.clear();
    delegate->didActivate();  // a later activation only reopens
    EXPECT_EQ(environment.steps, Steps{});
}

TEST_F(AppDelegateTest, ALinkThatStartsTheApplicationOpensBeforeTheWindowAndNoCommandBarShows) {
    makeDelegate();
    delegate->didOpen({first, second});
    EXPECT_EQ(environment.steps,
              (Steps{"activate", "keychain", "window unloadDelay=1800", "show", "activate", "every 60"}));
    EXPECT_EQ(delegate->browser().activeSpace().unpinnedItems.size(), 2u);
    ASSERT_TRUE(delegate->browser().focusedTab());
    EXPECT_EQ(delegate->browser().focusedTab()->url, second);
    EXPECT_EQ(delegate->downloadManager().downloads().chosenFolder(), std::nullopt);
    EXPECT_EQ(delegate->downloadManager().downloads().folder(), fileURL(folder / "Downloads"));
}

TEST_F(AppDelegateTest, LinksAndActivationsWhileLaunchWaitsOnTheUserOpenInTheOneWindowItMakes) {
    makeDelegate();
    environment.whileExplaining = [&] {
        delegate->didOpen({first});
        delegate->didActivate();
        delegate->didOpen({second});
    };
    delegate->didActivate();
    EXPECT_EQ(environment.steps, (Steps{"keychain", "activate", "activate", "window unloadDelay=1800", "show",
                                        "activate", "every 60"}));
    EXPECT_EQ(delegate->windowController(), environment.window);
    EXPECT_EQ(delegate->browser().activeSpace().unpinnedItems.size(), 2u);
    EXPECT_EQ(delegate->browser().focusedTab()->url, second);
}

TEST_F(AppDelegateTest, RemindersStartAfterActivationAndAClickThatStartsTheApplicationLaunchesFirst) {
    environment.withNotifications = true;
    // The notifications follow the wall clock, as the desktop does.
    now = systemClock()();
    std::unique_ptr<Browser> browser = Browser::open(folder / "app.sqlite", [this] { return now; });
    browser->setReminderDelay(120);
    const UUID reminded = browser->openTab(first);
    browser->setReminder(reminded);
    browser->openTab(second);
    makeDelegate(std::move(browser));

    // Posted by an earlier run: this run knows it only by its identifier.
    delegate->didClickNotification("reminder " + reminded.string());
    ASSERT_EQ(environment.steps.size(), 7u);
    EXPECT_TRUE(environment.steps[4] == "once 120" || environment.steps[4] == "once 119") << environment.steps[4];
    environment.steps[4] = "once";
    EXPECT_EQ(environment.steps, (Steps{"keychain", "window unloadDelay=1800", "show", "activate", "once",
                                        "every 60", "click reminder " + reminded.string()}));
    EXPECT_EQ(environment.center.pending().size(), 1u);
    // The time up to which reminders were shown is kept for the next start.
    EXPECT_NEAR(defaults.doubleValue(AppDelegate::remindersShownUntilKey).value_or(0), now.secondsSinceReferenceDate,
                30);

    // A page's notification of an earlier run leads nowhere.
    environment.steps.clear();
    delegate->didClickNotification("page example.com id 1");
    EXPECT_EQ(environment.steps, Steps{});
}

TEST_F(AppDelegateTest, ALowMemoryWarningUnloadsHiddenTabsAtOnceUntilTheDelegateIsGone) {
    makeDelegate();
    delegate->didActivate();
    Browser& browser = delegate->browser();
    UUID hidden = browser.openTab(first);
    UUID shown = browser.openTab(second);
    ASSERT_TRUE(browser.loadedTabIDs().contains(hidden));
    environment.lowMemory.emit();
    EXPECT_FALSE(browser.loadedTabIDs().contains(hidden));
    EXPECT_TRUE(browser.loadedTabIDs().contains(shown));

    delegate.reset();
    environment.lowMemory.emit();  // must not reach the destroyed delegate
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

TEST_F(AppDelegateTest, LaunchArchivesItemsThatWentIdleWhileTheBrowserWasClosed) {
    std::unique_ptr<Browser> browser = Browser::open(folder / "app.sqlite", [this] { return now; });
    UUID hidden = browser->openTab(first);
    UUID shown = browser->openTab(second);
    now = now.adding(browser->activeSpace().archivePeriod + 1);
    makeDelegate(std::move(browser));
    delegate->didActivate();
    EXPECT_TRUE(isArchived(hidden));
    EXPECT_FALSE(isArchived(shown));
}

TEST_F(AppDelegateTest, EachTickUnloadsArchivesAndChecksRemindersUntilTheDelegateIsGone) {
    makeDelegate();
    delegate->didActivate();
    Browser& browser = delegate->browser();
    UUID archived = browser.openTab(first);
    UUID unloaded = browser.openTab(second);
    browser.openTab(*URL::parse("https://example.net/three"));
    now = now.adding(browser.unloadDelay() + 1);
    environment.timer.emit();
    EXPECT_FALSE(browser.loadedTabIDs().contains(unloaded));
    EXPECT_EQ(browser.remindersCheckedAt(), now);

    now = now.adding(browser.activeSpace().archivePeriod);
    environment.timer.emit();
    EXPECT_TRUE(isArchived(archived));

    delegate.reset();
    environment.timer.emit();  // must not reach the destroyed delegate
}

}  // namespace
}  // namespace korvalin
