/*
 * Drives the application delegate through launch, links, reminders, private windows, closing and
 * periodic work, with fakes for the windows and the desktop. The fake environment and the windows
 * it makes append to one shared list of steps, so a test can compare a whole sequence across them.
 * Timers, low memory warnings and next-turn work are signals that run when a test emits them, and
 * time is a field the test moves. Windows pass into the delegate's ownership, so the raw pointers
 * kept here are good only while it holds them.
 */
#include <gtest/gtest.h>
#include <sigc++/signal.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "base/FileURL.h"
#include "platform/UserDefaults.h"
#include "shell/AppDelegate.h"
#include "shell/AppEnvironment.h"
#include "store/Browser.h"
#include "support/FakeNotificationCenter.h"
#include "support/TempFolder.h"
#include "window/MainWindow.h"

namespace korvalin {
namespace {

using apptest::TempFolder;
using Steps = std::vector<std::string>;

// Records what the delegate asks of a window and keeps just enough state for it to tell shown,
// hidden and minimized apart.
class FakeWindow : public MainWindow {
public:
    // The name is a prefix for the steps, so a private window records "private show" where the
    // main window records "show". The list belongs to the environment and must outlive the window.
    explicit FakeWindow(Steps& steps, std::string name = "") : steps_(steps), name_(std::move(name)) {}
    void show() override {
        steps_.push_back(name_ + "show");
        visible = true;
        minimized = false;
    }
    void hide() override {
        steps_.push_back(name_ + "hide");
        visible = false;
    }
    bool isVisible() const override { return visible; }
    bool isMinimized() const override { return minimized; }
    void showCommandBarForNewTab() override { steps_.push_back(name_ + "commandBar"); }
    void listWindows(const std::vector<std::string>& titles) override { listed = titles; }
    void didClosePrivateWindow() override { steps_.push_back(name_ + "didClosePrivateWindow"); }
    void didClickNotification(const NotificationRequest& request) override {
        steps_.push_back("click " + request.identifier);
    }
    void updateExtensionsFromChromeWebStore(std::function<void()> done) override {
        steps_.push_back(name_ + "update extensions");
        // Kept and not called, so the update counts as running until the test calls it.
        updated = std::move(done);
    }

    // The user closes the window as the desktop does: the delegate may keep it open.
    void close() {
        // A false answer means that the delegate has dealt with the request itself, for instance
        // by hiding the window; then the window neither closes nor reports that it will.
        if (shouldClose && !shouldClose()) return;
        // Set before the callback, so a delegate that asks during willClose already sees this
        // window as gone.
        visible = false;
        if (willClose) willClose();
    }

    // Separate flags, as a minimized window is not visible either; a test that minimizes a window
    // sets both.
    bool visible = false;
    bool minimized = false;
    std::vector<std::string> listed;
    // Ends the running extension update.
    std::function<void()> updated;

private:
    Steps& steps_;
    std::string name_;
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
        // The delay goes into the step to show that the stored preference was applied before the
        // window was made; a later restore would show the default here.
        steps.push_back("window unloadDelay=" + std::to_string(static_cast<int>(browser.unloadDelay())));
        auto made = std::make_unique<FakeWindow>(steps);
        // The plain pointer is taken before ownership passes to the caller, since the test needs
        // it afterwards.
        window = made.get();
        return made;
    }
    std::unique_ptr<Browser> makePrivateStore() override {
        // The text of this exception is what the test expects to find in the log.
        if (privateStoreFails) throw std::runtime_error("out of memory");
        return Browser::forPrivateWindow(clock);
    }
    std::unique_ptr<MainWindow> makePrivateWindow(Browser& browser, DownloadManager& downloadManager) override {
        auto made = std::make_unique<FakeWindow>(steps, "private ");
        privateWindows.push_back({made.get(), &browser, &downloadManager});
        return made;
    }
    void activate() override { steps.push_back("activate"); }
    void terminate() override { steps.push_back("terminate"); }
    sigc::connection scheduleRepeating(double seconds, std::function<void()> tick) override {
        // The period is recorded in whole seconds and the signal ignores it: a tick happens when
        // the test emits the timer.
        steps.push_back("every " + std::to_string(static_cast<int>(seconds)));
        return timer.connect(std::move(tick));
    }
    sigc::connection runSoon(std::function<void()> work) override { return nextTurn.connect(std::move(work)); }
    // Runs what waits for the next turn of the main loop, once.
    void turn() {
        // The queue is swapped out before it runs. Work that queues more work while running
        // therefore fills the new queue and waits for the next call, and nothing runs twice.
        sigc::signal<void()> due;
        std::swap(due, nextTurn);
        due.emit();
    }
    sigc::connection watchLowMemory(std::function<void()> warning) override {
        return lowMemory.connect(std::move(warning));
    }
    // Without a center the delegate has no reminders to schedule, which keeps their timers out of
    // the steps of the other tests.
    NotificationCenter* notificationCenter() override { return withNotifications ? &center : nullptr; }
    sigc::connection scheduleOnce(double seconds, std::function<void()> fire) override {
        steps.push_back("once " + std::to_string(static_cast<int>(seconds)));
        // The signal does not drop the work after firing: a second emit runs it again for as long
        // as its connection lives.
        return once.connect(std::move(fire));
    }

    struct Made {
        FakeWindow* window;
        Browser* browser;
        DownloadManager* downloadManager;
    };

    Steps steps;
    FakeWindow* window = nullptr;
    // Grows with each window made and does not shrink on closing, so an index counts windows ever
    // opened. The pointers of a closed window may no longer be used once the delegate has released
    // it.
    std::vector<Made> privateWindows;
    bool privateStoreFails = false;
    // Must be set before a private window is opened, as the private store is given this clock.
    std::function<Date()> clock;
    sigc::signal<void()> timer;
    sigc::signal<void()> nextTurn;
    sigc::signal<void()> lowMemory;
    // Runs inside the keychain notice and is taken out first, so that it runs once even if the
    // delegate comes back to the notice.
    std::function<void()> whileExplaining;
    bool withNotifications = false;
    FakeNotificationCenter center;
    sigc::signal<void()> once;
};

class AppDelegateTest : public ::testing::Test {
protected:
    AppDelegateTest() : defaults(folder / "preferences.ini") {
        // Reads the field at each call, so moving the time also moves it for stores that are
        // already open.
        environment.clock = [this] { return now; };
    }

    void makeDelegate() {
        makeDelegate(Browser::open(folder / "app.sqlite", [this] { return now; }));
    }
    // Takes a store that is already open, so a test can give it tabs or reminders before the
    // delegate sees it.
    void makeDelegate(std::unique_ptr<Browser> browser) {
        delegate = std::make_unique<AppDelegate>(
            std::move(browser), defaults, fileURL(folder / "Downloads"), environment,
            Logger([this](LogLevel, std::string_view category, std::string_view message) {
                logged.push_back(std::string(category) + ": " + std::string(message));
            }));
    }
    bool isArchived(const UUID& id) {
        const auto& archive = delegate->browser().archive();
        return std::any_of(archive.begin(), archive.end(), [&](const ArchivedItem& a) { return a.item.id() == id; });
    }

    // The order of these members matters. The folder comes first because the path of the
    // preferences lies in it, and the preferences and environment come before the delegate so that
    // they are still there while it is destroyed.
    TempFolder folder;
    Date now = Date::fromUnix(1'800'000'000);
    UserDefaults defaults;
    FakeEnvironment environment;
    std::unique_ptr<AppDelegate> delegate;
    Steps logged;
    URL first = *URL::parse("https://example.com/one");
    URL second = *URL::parse("https://example.org/two");
};

TEST_F(AppDelegateTest, LaunchRunsItsStepsInOrderAndOpensTheCommandBarWhenNothingIsVisible) {
    // Stored before the delegate exists, as an earlier run would have left it; 300 in the window
    // step shows that it was read back.
    defaults.setDouble("unloadDelay", 300);
    defaults.setURL("downloadsFolder", fileURL(folder / "Chosen"));
    makeDelegate();
    delegate->didActivate();
    EXPECT_EQ(environment.steps,
              (Steps{"keychain", "window unloadDelay=300", "show", "commandBar", "activate", "every 60", "once 60"}));
    EXPECT_EQ(delegate->windowController(), environment.window);
    EXPECT_EQ(delegate->downloadManager().downloads().chosenFolder(), fileURL(folder / "Chosen"));

    environment.steps.clear();
    delegate->didActivate();  // a later activation only reopens
    // The window is visible by now, so there is nothing to show and no step is added.
    EXPECT_EQ(environment.steps, Steps{});
}

TEST_F(AppDelegateTest, ALinkThatStartsTheApplicationOpensBeforeTheWindowAndNoCommandBarShows) {
    makeDelegate();
    delegate->didOpen({first, second});
    // The first activate comes from opening the links and the second from launch. Two links in one
    // call give one activate, and 1800 is the delay when no preference is stored.
    EXPECT_EQ(environment.steps,
              (Steps{"activate", "keychain", "window unloadDelay=1800", "show", "activate", "every 60", "once 60"}));
    EXPECT_EQ(delegate->browser().activeSpace().unpinnedItems.size(), 2u);
    ASSERT_TRUE(delegate->browser().focusedTab());
    EXPECT_EQ(delegate->browser().focusedTab()->url, second);
    EXPECT_EQ(delegate->downloadManager().downloads().chosenFolder(), std::nullopt);
    EXPECT_EQ(delegate->downloadManager().downloads().folder(), fileURL(folder / "Downloads"));
}

TEST_F(AppDelegateTest, LinksAndActivationsWhileLaunchWaitsOnTheUserOpenInTheOneWindowItMakes) {
    makeDelegate();
    // These calls enter the delegate again while its launch is still inside the keychain notice,
    // before any window exists.
    environment.whileExplaining = [&] {
        delegate->didOpen({first});
        delegate->didActivate();
        delegate->didOpen({second});
    };
    delegate->didActivate();
    // The two early activates belong to the two link calls. The activation between them adds
    // nothing, and neither a second notice nor a second window appears.
    EXPECT_EQ(environment.steps, (Steps{"keychain", "activate", "activate", "window unloadDelay=1800", "show",
                                        "activate", "every 60", "once 60"}));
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
    // Moves the focus away from the tab with the reminder, because showing a tab clears its
    // reminder.
    browser->openTab(second);
    makeDelegate(std::move(browser));

    // Posted by an earlier run: this run knows it only by its identifier.
    delegate->didClickNotification("reminder " + reminded.string());
    // Stops the test if the list is shorter, since the lines below index into it.
    ASSERT_EQ(environment.steps.size(), 8u);
    // Real time passes between setting the reminder and arming its timer. With 119.99 seconds
    // left, the cut to whole seconds records 119.
    EXPECT_TRUE(environment.steps[4] == "once 120" || environment.steps[4] == "once 119") << environment.steps[4];
    // Evened out so that the whole list can be compared; the click must come last, after launch
    // has made the window that receives it.
    environment.steps[4] = "once";
    EXPECT_EQ(environment.steps, (Steps{"keychain", "window unloadDelay=1800", "show", "activate", "once", "every 60",
                                        "once 60", "click reminder " + reminded.string()}));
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
    // Opening this tab takes the focus and leaves the first one hidden but still loaded.
    UUID shown = browser.openTab(second);
    ASSERT_TRUE(browser.loadedTabIDs().contains(hidden));
    // The time has not moved, so the unload delay cannot have run out: the warning alone unloads
    // the tab.
    environment.lowMemory.emit();
    EXPECT_FALSE(browser.loadedTabIDs().contains(hidden));
    EXPECT_TRUE(browser.loadedTabIDs().contains(shown));

    delegate.reset();
    environment.lowMemory.emit();  // must not reach the destroyed delegate
}

TEST_F(AppDelegateTest, LinksAfterLaunchOpenAsTabsAndShowTheHiddenWindow) {
    makeDelegate();
    delegate->didActivate();
    // Set directly and not through close(), so the delegate is not told and has to ask the window
    // for its state.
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
    // A minimized window is not visible, yet reopening leaves it alone; with the minimized flag
    // cleared below, the same call path shows it.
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
    // One second more than the archive period, counted from when the tabs were opened. The focused
    // tab is just as old but must stay.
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
    // One second past the unload delay, which is enough to unload the hidden tabs.
    now = now.adding(browser.unloadDelay() + 1);
    environment.timer.emit();
    EXPECT_FALSE(browser.loadedTabIDs().contains(unloaded));
    EXPECT_EQ(browser.remindersCheckedAt(), now);

    // The first tab has now been idle for the unload delay, one second and the full archive
    // period, so this tick archives it.
    now = now.adding(browser.activeSpace().archivePeriod);
    environment.timer.emit();
    EXPECT_TRUE(isArchived(archived));

    delegate.reset();
    environment.timer.emit();  // must not reach the destroyed delegate
}

TEST_F(AppDelegateTest, ExtensionUpdatesRunAMinuteAfterLaunchThenFiveHoursAfterEachRunEnds) {
    makeDelegate();
    delegate->didActivate();
    environment.steps.clear();

    environment.once.emit();
    EXPECT_EQ(environment.steps, Steps{"update extensions"});
    environment.once.emit();  // nothing is scheduled while a run goes on
    EXPECT_EQ(environment.steps, Steps{"update extensions"});
    ASSERT_TRUE(environment.window->updated);
    // Taken out of the window before it is called, so that a callback found there later belongs to
    // the next run.
    std::exchange(environment.window->updated, {})();
    // Five hours are 5 × 3600 = 18000 seconds, counted from the end of the run and not from its
    // start.
    EXPECT_EQ(environment.steps, (Steps{"update extensions", "once 18000"}));

    environment.once.emit();
    EXPECT_EQ(environment.steps.back(), "update extensions");
    // Moved out first because the window goes with the delegate; the callback then runs with
    // neither of them left.
    auto updated = std::exchange(environment.window->updated, {});
    delegate.reset();
    updated();  // a run that ends after the delegate schedules nothing
    EXPECT_EQ(environment.steps.back(), "update extensions");
}

TEST_F(AppDelegateTest, APrivateWindowGetsItsOwnStoreAndDownloadsWithTheUnloadDelayOfThatMoment) {
    defaults.setURL("downloadsFolder", fileURL(folder / "Chosen"));
    makeDelegate();
    delegate->didActivate();
    // Changed after launch, so the private store can only have 300 from the main store's current
    // value.
    delegate->browser().setUnloadDelay(300);
    environment.steps.clear();

    delegate->openPrivateWindow();
    EXPECT_EQ(environment.steps, (Steps{"private show", "private commandBar", "activate"}));
    ASSERT_EQ(environment.privateWindows.size(), 1u);
    const auto& made = environment.privateWindows[0];
    EXPECT_TRUE(made.browser->isPrivate());
    EXPECT_EQ(made.browser->unloadDelay(), 300);
    // With a manager of its own, the window's downloads can be cancelled on closing without
    // touching those of the main window.
    EXPECT_NE(made.downloadManager, &delegate->downloadManager());
    EXPECT_EQ(made.downloadManager->downloads().chosenFolder(), fileURL(folder / "Chosen"));
    EXPECT_EQ(made.downloadManager->downloads().defaultFolder(), fileURL(folder / "Downloads"));
    delegate->browser().setUnloadDelay(600);
    EXPECT_EQ(made.browser->unloadDelay(), 300) << "a later change reaches only later windows";

    // With an address: that tab, no Command Bar; the main store gets nothing.
    environment.steps.clear();
    delegate->openPrivateWindow(first);
    EXPECT_EQ(environment.steps, (Steps{"private show", "activate"}));
    // This local hides the fixture's address of the same name for the rest of the test.
    Browser& second = *environment.privateWindows[1].browser;
    ASSERT_TRUE(second.focusedTab());
    EXPECT_EQ(second.focusedTab()->url, first);
    // The main store was set to 600 between the two windows: the first keeps 300 and this one
    // starts with 600.
    EXPECT_EQ(second.unloadDelay(), 600);
    EXPECT_TRUE(delegate->browser().activeSpace().unpinnedItems.empty());

    // Every window's Window menu lists them all; an item presents its window.
    const Steps all{"Korvalin", "Private", "Private"};
    EXPECT_EQ(environment.window->listed, all);
    EXPECT_EQ(environment.privateWindows[0].window->listed, all);
    environment.steps.clear();
    // The list starts at 0 with the main window, so 1 is the first private one. Its last index is
    // 2, so 3 must do nothing.
    delegate->presentListedWindow(1);
    delegate->presentListedWindow(3);  // not listed
    EXPECT_EQ(environment.steps, Steps{"private show"});
}

TEST_F(AppDelegateTest, APrivateStoreThatCannotBeMadeIsLoggedAndNothingOpens) {
    makeDelegate();
    delegate->didActivate();
    environment.steps.clear();
    environment.privateStoreFails = true;
    delegate->openPrivateWindow(first);
    // The failure comes before any window is made, and the application is not even brought to the
    // front.
    EXPECT_EQ(environment.steps, Steps{});
    EXPECT_TRUE(delegate->privateWindows().empty());
    EXPECT_EQ(logged, Steps{"AppDelegate: Opening a Private Window failed: out of memory"});
}

TEST_F(AppDelegateTest, TheMainWindowHidesWhilePrivateWindowsAreOpenAndComesBackListed) {
    makeDelegate();
    delegate->didActivate();
    FakeWindow& main = *environment.window;
    delegate->openPrivateWindow();
    environment.steps.clear();

    // With a private window open, the delegate answers no to the closing and hides the window
    // instead, so the main store stays in use.
    main.close();
    EXPECT_EQ(environment.steps, Steps{"hide"});
    EXPECT_FALSE(main.visible);
    EXPECT_EQ(environment.privateWindows[0].window->listed, Steps{"Private"});
    // The window reports that it has the focus again, which puts it back at the head of the list
    // and not at its end.
    main.didBecomeKey();
    EXPECT_EQ(environment.privateWindows[0].window->listed, (Steps{"Korvalin", "Private"}));

    main.close();
    delegate->applicationShouldHandleReopen();
    EXPECT_TRUE(main.visible);
    EXPECT_EQ(main.listed, (Steps{"Korvalin", "Private"}));

    main.close();
    // Opening a link has to bring the hidden window back, since the tab goes into its store and
    // not into a private one.
    delegate->didOpen({second});
    EXPECT_TRUE(main.visible);
    EXPECT_EQ(delegate->browser().focusedTab()->url, second) << "links open in the main store";
    EXPECT_EQ(main.listed, (Steps{"Korvalin", "Private"}));
}

TEST_F(AppDelegateTest, TheMainWindowReallyClosesWithoutPrivateWindows) {
    makeDelegate();
    delegate->didActivate();
    environment.steps.clear();
    environment.window->close();
    // Runs whatever the delegate may have put off until the next turn; a hide or a terminate would
    // show up in the steps.
    environment.turn();
    EXPECT_EQ(environment.steps, Steps{}) << "closed as the desktop closes it, and nothing more";
}

TEST_F(AppDelegateTest, ClosingTheLastPrivateWindowEndsTheApplicationOnlyWhenTheMainWindowIsHidden) {
    enum class Main { visible, minimized, hidden };
    struct Case {
        Main main;
        bool terminates;
    };
    for (const Case& c : {Case{Main::visible, false}, Case{Main::minimized, false}, Case{Main::hidden, true}}) {
        SCOPED_TRACE(static_cast<int>(c.main));
        // Assigned in place to empty the steps and the window records of the previous round. This
        // also clears the clock, which is why it is set again at once.
        environment = FakeEnvironment();
        environment.clock = [this] { return now; };
        makeDelegate();
        delegate->didActivate();
        delegate->openPrivateWindow();
        delegate->openPrivateWindow();
        FakeWindow& firstPrivate = *environment.privateWindows[0].window;
        FakeWindow& lastPrivate = *environment.privateWindows[1].window;
        // A private window is open, so this closing hides the main window and does not end it.
        if (c.main == Main::hidden) environment.window->close();
        // Minimized also means not visible, so the delegate must look at both flags: taking this
        // window for a hidden one would end the application.
        if (c.main == Main::minimized) {
            environment.window->minimized = true;
            environment.window->visible = false;
        }

        firstPrivate.close();
        // The window's own close is still running when willClose is called, and destroying the
        // window there would pull the object from under it. The removal waits for the next turn.
        EXPECT_EQ(delegate->privateWindows().size(), 2u) << "not inside the window's own handler";
        environment.steps.clear();
        environment.turn();
        EXPECT_EQ(environment.steps, Steps{"private didClosePrivateWindow"}) << "one left: the application runs on";
        EXPECT_EQ(delegate->privateWindows().size(), 1u);

        lastPrivate.close();
        // Drops what was recorded during the closing, so the comparison covers the deferred work
        // alone.
        environment.steps.clear();
        environment.turn();
        Steps expected{"private didClosePrivateWindow"};
        if (c.terminates) expected.push_back("terminate");
        EXPECT_EQ(environment.steps, expected);
        EXPECT_TRUE(delegate->privateWindows().empty());
        // Releases the store before the next round opens the same database file.
        delegate.reset();
    }
}

TEST_F(AppDelegateTest, EachTickOnlyUnloadsHiddenTabsOfPrivateWindows) {
    makeDelegate();
    delegate->didActivate();
    delegate->openPrivateWindow();
    Browser& store = *environment.privateWindows[0].browser;
    Date opened = now;
    UUID hidden = store.openTab(first);
    UUID shown = store.openTab(second);
    // Far enough for both unloading and archiving, so tabs that are still listed show that
    // archiving is left out for a private store.
    now = now.adding(store.unloadDelay() + store.activeSpace().archivePeriod + 1);
    environment.timer.emit();
    EXPECT_FALSE(store.loadedTabIDs().contains(hidden));
    EXPECT_TRUE(store.loadedTabIDs().contains(shown));
    EXPECT_EQ(store.activeSpace().unpinnedItems.size(), 2u) << "nothing archived";
    // The time of the last check still stands at the moment the store was made, while the main
    // store's has moved to now.
    EXPECT_EQ(store.remindersCheckedAt(), opened) << "no reminder check";
    EXPECT_EQ(delegate->browser().remindersCheckedAt(), now);
}

TEST_F(AppDelegateTest, ClosingAPrivateWindowCancelsItsDownloadsAndRemovesTheirPartialFiles) {
    struct FakeDownload : EngineDownload {
        // Counts the requests and reports nothing back, so the test decides when, or whether, the
        // engine confirms the stop.
        int cancels = 0;
        std::optional<URL> sourceURL() const override { return URL::parse("https://a.test/big.iso"); }
        std::optional<URL> referrerURL() const override { return std::nullopt; }
        std::int64_t receivedBytes() const override { return 4; }
        std::int64_t totalBytes() const override { return 100; }
        void cancel() override { ++cancels; }
    };
    makeDelegate();
    delegate->didActivate();
    // Has the manager choose the file as for a real download and then writes a few bytes there, so
    // there is a partial file to remove.
    auto startDownload = [&](DownloadManager& manager, std::shared_ptr<FakeDownload> download) {
        std::filesystem::path file = *filePath(*manager.decideDestination(download, "big.iso"));
        std::ofstream(file) << "part";  // the engine writes its file
        return file;
    };

    // The engine reports the stop after the window has gone.
    delegate->openPrivateWindow();
    auto reported = std::make_shared<FakeDownload>();
    // Used again after the window has been removed: the manager has to stay alive until its
    // cancelled download has been reported.
    DownloadManager& manager = *environment.privateWindows[0].downloadManager;
    std::filesystem::path reportedFile = startDownload(manager, reported);
    environment.privateWindows[0].window->close();
    EXPECT_EQ(reported->cancels, 1);
    environment.turn();
    EXPECT_TRUE(delegate->privateWindows().empty());
    // The report arrives after the window has gone, and handling it removes the partial file.
    manager.downloadDidFail(reported.get(), "cancelled");
    EXPECT_FALSE(std::filesystem::exists(reportedFile));
    // Runs work put off while the report was handled, before the second half begins.
    environment.turn();

    // The application ends before the engine reports it.
    delegate->openPrivateWindow();
    auto unreported = std::make_shared<FakeDownload>();
    // Index 1, as the record of the first window is still in the list.
    std::filesystem::path unreportedFile = startDownload(*environment.privateWindows[1].downloadManager, unreported);
    environment.privateWindows[1].window->close();
    // Neither a report nor another turn comes before this, so the delegate's own end has to remove
    // the file.
    delegate.reset();
    // Still one: the download was cancelled when the window closed and is not cancelled again as
    // the delegate goes.
    EXPECT_EQ(unreported->cancels, 1);
    EXPECT_FALSE(std::filesystem::exists(unreportedFile));
}

}  // namespace
}  // namespace korvalin
