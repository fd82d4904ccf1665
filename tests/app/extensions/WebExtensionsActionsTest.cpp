/*
 * Tests how the manager shows, sizes and closes action popups, runs keyboard commands, and reports
 * an action's appearance and options page. A click goes from the manager to the fake context,
 * whose hook calls the controller's delegate back to present the popup; after that the popup is
 * measured and watched on timers the test moves by hand. Extensions have to be installed before
 * the manager starts, and actions given afterwards, since they hang on the contexts that loading
 * makes. Table tests build a new manager for each row, but the store and the fixture's counters
 * and answers carry over, so a row sets back those it compares.
 */
#include <gmock/gmock.h>

#include "app/extensions/FakeWebView.h"
#include "app/extensions/RuntimeFixture.h"

namespace korvalin::apptest {
namespace {

class WebExtensionsActionsTest : public RuntimeTest {
protected:
    // Two extensions of the default Profile, each with a popup the engine presents on a click.
    void startWithTwoPopups() {
        // Installed before the start so that both get a context, which giveAction and
        // presentOnClick then write to.
        a = install("A", home);
        b = install("B", home);
        start();
        actionA = giveAction(a, true);
        actionB = giveAction(b, true);
        presentOnClick(a, home);
        presentOnClick(b, home);
    }
    // Clicks that reached the engine; one the manager used to close a popup is not among them.
    size_t clicks(const UUID& of) { return context(of)->performedFor.size(); }

    UUID a, b;
    std::shared_ptr<FakeAction> actionA, actionB;
};

// A click on the icon of an open popup closes it. Pressing the icon may already have closed the
// popup, so a click shortly afterwards must not open it again: 0.2 s still counts as the closing
// click, 0.3 s as a new one. Another extension's icon opens its own popup at once in either case.
TEST_F(WebExtensionsActionsTest, CloseClicksOnlyCloseTheSameExtensionsPopup) {
    struct Case {
        const char* name;
        double closedAgo;  // < 0: A's popup is still open
        bool clickB;
        // The letter of the extension whose popup is open at the end; none when no popup is.
        std::optional<char> popupAfter;
        size_t clicksOfA;
        size_t clicksOfB;
    };
    for (const Case& c : std::vector<Case>{
             {"open popup, same icon", -1, false, std::nullopt, 1, 0},
             {"closed 0.2 s ago, same icon", 0.2, false, std::nullopt, 1, 0},
             {"closed 0.3 s ago, same icon", 0.3, false, 'A', 2, 0},
             {"open popup, other icon", -1, true, 'B', 1, 1},
             {"closed just now, other icon", 0, true, 'B', 1, 1},
         }) {
        SCOPED_TRACE(c.name);
        // The old manager goes before the next one is built on the same browser. Extensions of
        // earlier rows stay in the store; a and b name the new pair.
        manager.reset();
        startWithTwoPopups();
        manager->performAction(a);
        ASSERT_EQ(popupExtension(), a);
        if (c.closedAgo >= 0) {
            manager->closePopup();
            // Advancing by 0 leaves the clock where it is, so that row clicks in the same instant
            // as the close.
            timers->advance(c.closedAgo);
        }
        manager->performAction(c.clickB ? b : a);
        std::optional<UUID> expected;
        if (c.popupAfter) expected = *c.popupAfter == 'A' ? a : b;
        EXPECT_EQ(popupExtension(), expected);
        EXPECT_EQ(clicks(a), c.clicksOfA);
        EXPECT_EQ(clicks(b), c.clicksOfB);
        // Whatever closed A's popup told its action.
        EXPECT_GE(actionA->closes, 1);
    }
}

// When the engine presents nothing, the manager presents the popup itself half a second after the
// click, provided the action has one. The first row also runs past that moment, to show that a
// popup already presented is not presented twice.
TEST_F(WebExtensionsActionsTest, ThePopupIsPresentedOnceWhetherTheEnginePresentsItOrNot) {
    struct Case {
        const char* name;
        bool enginePresents;
        bool hasPopup;
        bool shownAfterClick;
        bool shownAfterHalfSecond;
    };
    for (const Case& c : std::vector<Case>{
             {"engine presents at once", true, true, true, true},
             {"engine presents nothing", false, true, false, true},
             {"action without popup", false, false, false, false},
         }) {
        SCOPED_TRACE(c.name);
        manager.reset();
        a = install("A", home);
        start();
        auto action = giveAction(a, c.hasPopup);
        if (c.enginePresents) presentOnClick(a, home);
        manager->performAction(a);
        EXPECT_EQ(manager->popup().has_value(), c.shownAfterClick);
        // Stops just short of the half second, and the next 0.01 s reaches it; ManualTimers allows
        // for rounding when it compares the two.
        timers->advance(0.49);
        EXPECT_EQ(manager->popup().has_value(), c.shownAfterClick);
        timers->advance(0.01);
        EXPECT_EQ(manager->popup().has_value(), c.shownAfterHalfSecond);
        // Presenting late must not click the action a second time.
        EXPECT_EQ(clicks(a), 1u);
        if (c.shownAfterHalfSecond) {
            EXPECT_EQ(manager->popup()->webView.get(), action->view);
            // The first size: no answers are queued here, so the measurements give nothing to
            // replace it.
            EXPECT_EQ(manager->popup()->width, 25);
        }
        // Opening once, however it came; nothing else is waiting to present.
        EXPECT_EQ(popupChanges, c.shownAfterHalfSecond ? 1 : 0) << popupChanges;
        // The counter belongs to the fixture and outlives the manager, so the next row has to
        // start from zero.
        popupChanges = 0;
    }
}

// An answer counts when it is an array of exactly two numbers; others leave the size as it was,
// which is 25 by 25 at first. Limits apply per side, so [900,300] becomes 800 by 300 rather than
// being scaled. There is no lower limit at the first size: [10,10] makes the popup smaller.
TEST_F(WebExtensionsActionsTest, MeasurementsSizeThePopupWithinLimitsAndFollowItWhileOpen) {
    struct Case {
        const char* name;
        std::vector<std::optional<std::string>> answers;
        std::pair<double, double> size;
    };
    for (const Case& c : std::vector<Case>{
             {"wide page is cut to 800", {"[900,300]"}, {800, 300}},
             {"tall page is cut to 600", {"[300,900]"}, {300, 600}},
             {"small page keeps its size", {"[10,10]"}, {10, 10}},
             {"three numbers", {"[1,2,3]"}, {25, 25}},
             {"strings", {R"(["10","10"])"}, {25, 25}},
             {"script error", {std::nullopt}, {25, 25}},
             {"later changes are followed", {"[5,6]", std::nullopt, "nonsense", "[100,40]", "[320,180]"}, {320, 180}},
         }) {
        SCOPED_TRACE(c.name);
        manager.reset();
        startWithTwoPopups();
        answers = c.answers;
        // Starting a new manager does not reset this count, and the steps below compare it from
        // zero.
        measurements = 0;
        manager->performAction(a);
        // 0.1 s after it opened, then every quarter of a second.
        const std::pair<double, int> steps[] = {{0.09, 0}, {0.01, 1}, {0.24, 1}, {0.01, 2}, {0.25, 3}, {0.5, 5}};
        // The steps add up to 0.09, 0.10, 0.34, 0.35, 0.60 and 1.10 s after opening. Measurements
        // fall at 0.10, 0.35, 0.60, 0.85 and 1.10 s, five in all, which uses up the five answers
        // of the last row. Shorter rows get empty answers for the rest, and these must not undo
        // the size.
        for (auto [step, count] : steps) {
            timers->advance(step);
            EXPECT_EQ(measurements, count) << "after " << step;
        }
        ASSERT_TRUE(manager->popup());
        EXPECT_EQ(std::pair(manager->popup()->width, manager->popup()->height), c.size);
    }
    // An unchanged size redraws nothing; measuring ends with the popup.
    popupChanges = 0;
    // The popup of the last row is still open at 320 by 180, and half a second covers two more
    // measurements.
    answers = {"[320,180]", "[320,180]"};
    timers->advance(0.5);
    EXPECT_EQ(popupChanges, 0);
    manager->closePopup();
    EXPECT_EQ(timers->pending(), 0u);
}

TEST_F(WebExtensionsActionsTest, APopupStillLoadingKeepsItsFirstSizeUntilItHasLoaded) {
    startWithTwoPopups();
    // Set before the click, so that the popup opens on a view that is already loading.
    setFakeLoading(actionA->view, true);
    answers = {"[30,10]"};  // what an unfinished document would measure
    measurements = 0;
    manager->performAction(a);
    // Three seconds of loading: nothing measured, nothing fixed.
    for (int tenth = 0; tenth < 30; ++tenth) timers->advance(0.1);
    EXPECT_EQ(measurements, 0);
    ASSERT_TRUE(manager->popup());
    EXPECT_EQ(manager->popup()->width, 25);
    setFakeLoading(actionA->view, false);
    // Replaces the answer that was never asked for; left in the queue, it would be used first.
    answers = {"[300,200]"};
    // Leaves room for the next attempt, whose exact moment is not fixed here, hence the lower
    // bound on the count.
    timers->advance(0.35);
    EXPECT_GE(measurements, 1);
    EXPECT_EQ(std::pair(manager->popup()->width, manager->popup()->height), std::pair(300.0, 200.0));
}

TEST_F(WebExtensionsActionsTest, APopupWhoseViewGoesOrIsReplacedClosesWithinAQuarterSecond) {
    for (bool replaced : {false, true}) {
        SCOPED_TRACE(replaced ? "replaced" : "gone");
        manager.reset();
        startWithTwoPopups();
        manager->performAction(a);
        // The view changes half a second after opening. The popup has to survive until 0.74 s and
        // be gone at 0.75 s.
        timers->advance(0.5);
        ASSERT_TRUE(manager->popup());
        // Only the action lets go of the old view. The fixture holds its reference until the end
        // of the test, so the popup has to notice the change by asking the action, not by the view
        // being destroyed.
        actionA->view = replaced ? makeView() : nullptr;
        timers->advance(0.24);
        EXPECT_TRUE(manager->popup());
        timers->advance(0.01);
        EXPECT_FALSE(manager->popup());
        EXPECT_EQ(actionA->closes, 1);
        // Nothing of the cycle is left waiting.
        EXPECT_EQ(timers->pending(), 0u);
    }
}

TEST_F(WebExtensionsActionsTest, PresentingTheShownViewAgainChangesNothingAndAnotherReplacesIt) {
    startWithTwoPopups();
    manager->performAction(a);
    // Calls the delegate directly, as the engine would for a popup that opens without a click.
    auto& delegate = *controller(home).delegate;
    int completions = 0;
    auto done = [&](const std::optional<std::string>& error) {
        EXPECT_FALSE(error);
        ++completions;
    };
    delegate.presentActionPopup(controller(home), actionA, *context(a), done);
    EXPECT_EQ(popupExtension(), a);
    EXPECT_EQ(actionA->closes, 0);
    // The one change is the opening by the click; presenting the same view again adds none.
    EXPECT_EQ(popupChanges, 1);
    delegate.presentActionPopup(controller(home), actionB, *context(b), done);
    EXPECT_EQ(popupExtension(), b);
    EXPECT_EQ(actionA->closes, 1);
    // Both requests are answered without an error, also the one that changed nothing.
    EXPECT_EQ(completions, 2);
}

TEST_F(WebExtensionsActionsTest, ChangingTheFocusedTabClosesThePopupButRetitlingAPageDoesNot) {
    UUID first = browser->openTab(*URL::parse("https://one.test/"));
    UUID second = browser->openTab(*URL::parse("https://two.test/"));
    startWithTwoPopups();
    manager->performAction(a);
    ASSERT_TRUE(manager->popup());
    // Both tabs are retitled, so the popup is shown to survive this for the focused tab as well as
    // for the other.
    browser->tabTitleDidChange(second, "New mail");
    browser->tabTitleDidChange(first, "Other");
    EXPECT_TRUE(manager->popup());
    browser->showTab(first);
    EXPECT_FALSE(manager->popup());
    EXPECT_EQ(actionA->closes, 1);
}

// When two extensions bind the same keys, the command of the first one runs and the other is left
// alone. The two reserved command names click the action instead of reaching the engine as
// commands, so they count as clicks and leave the list of performed commands empty.
TEST_F(WebExtensionsActionsTest, CommandsOfTheActiveProfileRunTheFirstBindingOrTheAction) {
    constexpr guint key = GDK_KEY_y;
    const auto modifiers = GdkModifierType(GDK_CONTROL_MASK | GDK_SHIFT_MASK);
    struct Case {
        const char* name;
        // Letters stand in for the ids, which are new in each row and not known when the table is
        // built.
        std::vector<std::pair<char, std::string>> bindings;  // extension, command
        bool matched;
        std::vector<std::string> commandsOfA;
        std::vector<std::string> commandsOfB;
        size_t clicksOfA;
    };
    for (const Case& c : std::vector<Case>{
             {"none", {}, false, {}, {}, 0},
             {"two bindings", {{'A', "one"}, {'B', "two"}}, true, {"one"}, {}, 0},
             {"browser action", {{'A', "_execute_browser_action"}}, true, {}, {}, 1},
             {"page action", {{'A', "_execute_page_action"}}, true, {}, {}, 1},
         }) {
        SCOPED_TRACE(c.name);
        manager.reset();
        startWithTwoPopups();
        for (const auto& [extension, command] : c.bindings)
            context(extension == 'A' ? a : b)->commands[{key, modifiers}] = std::make_shared<FakeCommand>(command);
        // Starting may already have loaded the background, so the check below compares the
        // difference.
        int loadsBefore = context(a)->backgroundLoads;
        EXPECT_EQ(manager->performCommand(key, modifiers), c.matched);
        EXPECT_EQ(context(a)->performedCommands, c.commandsOfA);
        EXPECT_EQ(context(b)->performedCommands, c.commandsOfB);
        EXPECT_EQ(clicks(a), c.clicksOfA);
        // A's background is loaded once before its command or action runs, and not when nothing
        // matched. Testing matched first keeps the row without bindings from reading bindings[0].
        EXPECT_EQ(context(a)->backgroundLoads - loadsBefore, c.matched && c.bindings[0].first == 'A' ? 1 : 0);
        if (c.clicksOfA) {
            // Like a click: pressed again it closes the popup it opened.
            EXPECT_EQ(popupExtension(), a);
            // Returns true although no new click follows: closing the popup also uses up the key
            // press.
            EXPECT_TRUE(manager->performCommand(key, modifiers));
            EXPECT_FALSE(manager->popup());
            EXPECT_EQ(clicks(a), 1u);
        }
    }
}

TEST_F(WebExtensionsActionsTest, ABackgroundThatFailedIsLoggedAndTheActionAndCommandStillRun) {
    startWithTwoPopups();
    // Set after the start, so that the failure concerns the loads caused by the click and the
    // command.
    context(a)->backgroundError = "Could not load bg.html";
    context(a)->commands[{GDK_KEY_y, GDK_CONTROL_MASK}] = std::make_shared<FakeCommand>("go");
    // Drops what the start logged, since the messages are compared as a complete list.
    logged.clear();
    manager->performAction(a);
    EXPECT_EQ(clicks(a), 1u);
    EXPECT_EQ(popupExtension(), a);
    EXPECT_TRUE(manager->performCommand(GDK_KEY_y, GDK_CONTROL_MASK));
    EXPECT_EQ(context(a)->performedCommands, std::vector<std::string>{"go"});
    std::vector<std::string> messages;
    for (const auto& entry : logged) {
        EXPECT_EQ(entry.category, "WebExtensions");
        messages.push_back(entry.message);
    }
    // One message for the click and one for the command: a failed load is tried again the next
    // time it is needed.
    EXPECT_EQ(messages, std::vector<std::string>(2, "Loading an Extension's background failed: Could not load bg.html"));
}

// The extension belongs to the second Profile while the active Space still uses the first, so its
// binding must not be found, even though its context is loaded.
TEST_F(WebExtensionsActionsTest, CommandsNeedAControllerForTheActiveSpacesProfile) {
    UUID other = install("Other", work);
    start();
    context(other)->commands[{GDK_KEY_y, GDK_CONTROL_MASK}] = std::make_shared<FakeCommand>("go");
    EXPECT_FALSE(manager->performCommand(GDK_KEY_y, GDK_CONTROL_MASK));
    EXPECT_TRUE(context(other)->performedCommands.empty());
}

TEST_F(WebExtensionsActionsTest, AppearanceNeedsAContextAndAnActionAndFollowsUpdates) {
    a = install("A", home);
    UUID notLoaded = UUID::random();
    start();
    EXPECT_FALSE(manager->appearance(notLoaded));
    // Loaded and running, but without an action there is nothing to show.
    EXPECT_FALSE(manager->appearance(a));
    // Without an action, an extension whose background was ended still says so.
    context(a)->running = false;
    EXPECT_EQ(manager->appearance(a), (ExtensionAppearance{{}, "A (not running)", "", false}));
    // Running again, so that the title compared below is the action's own.
    context(a)->running = true;
    auto action = giveAction(a, false);
    action->title = "Run";
    action->badge = "3";
    action->enabled = false;
    EXPECT_EQ(manager->appearance(a), (ExtensionAppearance{{}, "Run", "3", false}));
    // One appearance with an action asks for the icon once, at size 16.
    EXPECT_EQ(action->iconSizes, std::vector<int>{16});

    int updates = 0;
    manager->actionsChanged().connect([&] { ++updates; });
    // An update from the engine reaches listeners as a single signal without details; they ask for
    // the appearance again.
    controller(home).delegate->didUpdateAction(controller(home), action, *context(a));
    EXPECT_EQ(updates, 1);
}

TEST_F(WebExtensionsActionsTest, OptionsPagesOpenAsTabsWhenThereIsOne) {
    a = install("A", home);
    b = install("B", home);
    start();
    context(a)->optionsURL = context(a)->baseURL() + "options.html";
    EXPECT_TRUE(manager->hasOptionsPage(a));
    EXPECT_FALSE(manager->hasOptionsPage(b));
    EXPECT_FALSE(manager->hasOptionsPage(UUID::random()));

    int completions = 0;
    auto done = [&](const std::optional<std::string>& error) {
        EXPECT_FALSE(error);
        ++completions;
    };
    // An extension without an options page is answered without an error and opens no tab.
    controller(home).delegate->openOptionsPage(controller(home), *context(b), done);
    EXPECT_FALSE(browser->focusedTab());
    controller(home).delegate->openOptionsPage(controller(home), *context(a), done);
    ASSERT_TRUE(browser->focusedTab());
    EXPECT_EQ(browser->focusedTab()->url.absoluteString(), *context(a)->optionsURL);
    EXPECT_EQ(completions, 2);
}

}  // namespace
}  // namespace korvalin::apptest
