/*
 * Runs the whole application and plays a user's session in it, step by step, from a timer on its
 * main loop. The timer's callback looks at the current step, returns at once while what it waits
 * for has not happened, and otherwise acts and moves on. Closing the private window ends the run,
 * and the checks after it read what the steps left behind: the last step reached, the exit status,
 * the server's request count and the main store's search results.
 */
#include <gtest/gtest.h>
#include <gtkmm.h>

#include <chrono>

#include "gui/KeyPresses.h"
#include "gui/LocalServer.h"
#include "gui/MainLoop.h"
#include "platform/UserDefaults.h"
#include "platform/WindowPlacement.h"
#include "shell/AppDelegate.h"
#include "shell/BrowserApplication.h"
#include "store/Browser.h"
#include "support/TempFolder.h"
#include "window/BrowserWindowController.h"
#include "window/CommandBarHost.h"
#include "window/CommandBarView.h"
#include "window/WindowFrame.h"

namespace korvalin::guitest {
namespace {

using apptest::TempFolder;

// The window's top-left corner on the screen.
std::pair<int, int> screenPosition(Gtk::Window& window) {
    GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window.gobj()));
    // Works on X11 only: the surface's own origin, 0,0, is translated into coordinates of the root
    // window.
    Display* display = gdk_x11_display_get_xdisplay(gtk_widget_get_display(GTK_WIDGET(window.gobj())));
    int x = -1, y = -1;
    ::Window child = 0;
    XTranslateCoordinates(display, gdk_x11_surface_get_xid(surface), DefaultRootWindow(display), 0, 0, &x, &y, &child);
    return {x, y};
}

// The user's whole round: Shift+Ctrl+N, an address typed into the Private
// Window's Command Bar, the main window closed (it only hides), then the
// Private Window closed, which ends the application.
TEST(PrivateWindow, BrowsesApartFromTheMainStoreAndItsClosingEndsTheApplicationWhenTheMainWindowIsHidden) {
    LocalServer server(std::map<std::string, Resource>{
        {"/cove", {"<html><head><title>Hidden Cove</title></head><body>Shingle</body></html>"}}});
    TempFolder folder;
    AppPaths paths = AppPaths::under(folder.path());
    // The main window comes back at its stored size; a Private Window takes the front window's.
    UserDefaults(paths.preferences()).setString(WindowFrame::preferenceKey, "1000 700");
    BrowserApplication application(paths, true);

    // In the order they are passed through. A step names what is being waited for, so its case
    // first tests for that and then starts the next one.
    enum class Step { launching, opening, typing, loading, closingMain, closingPrivate };
    Step step = Step::launching;
    BrowserWindowController* privateWindow = nullptr;
    bool mainHiddenWhileRunning = false;
    auto started = std::chrono::steady_clock::now();
    auto pressedAt = started;
    // Shift+Ctrl+N as a keyboard sends it to the main window.
    auto pressNewPrivateWindow = [&](BrowserWindowController& window) {
        pressedAt = std::chrono::steady_clock::now();
        EXPECT_TRUE(pressKey(GTK_WINDOW(window.window().gobj()), GDK_KEY_n, true, true));
    };
    // run() blocks until the application ends, so the session has to be driven from inside its
    // loop, every 20 milliseconds. Returning true keeps the timer going, false ends it.
    sigc::connection poll = Glib::signal_timeout().connect(
        [&] {
            AppDelegate* delegate = application.delegate();
            // Both can still be null in the first rounds, before the application has made its
            // delegate and main window; only the launching step has to allow for that.
            auto* main = delegate ? dynamic_cast<BrowserWindowController*>(delegate->windowController()) : nullptr;
            // Without this limit a step that never comes true would keep run() from returning. The
            // message gives the step's number counted from 0, so 3 means the page never finished
            // loading.
            if (std::chrono::steady_clock::now() - started > std::chrono::seconds(60)) {
                ADD_FAILURE() << "stuck before step " << static_cast<int>(step);
                application.application().quit();
                return false;
            }
            switch (step) {
                case Step::launching:
                    // Mapped as well as visible, since a key sent to a window that is not on
                    // screen would go nowhere.
                    if (!main || !main->isVisible() || !main->window().get_mapped()) return true;
                    step = Step::opening;
                    pressNewPrivateWindow(*main);
                    return true;
                case Step::opening: {
                    if (delegate->privateWindows().empty()) {
                        // A key sent before the window had the input focus is lost: once more.
                        if (std::chrono::steady_clock::now() - pressedAt > std::chrono::seconds(5))
                            pressNewPrivateWindow(*main);
                        return true;
                    }
                    // The first one is used throughout, even if a repeated key press opens
                    // another.
                    privateWindow = dynamic_cast<BrowserWindowController*>(
                        delegate->privateWindows().front()->controller.get());
                    EXPECT_TRUE(privateWindow->browser().isPrivate());
                    EXPECT_EQ(privateWindow->window().get_title(), "Private");
                    // Both sizes come from the stored "1000 700": the main window reads it, and
                    // the private one takes it over from the main window in front.
                    for (BrowserWindowController* each : {main, privateWindow}) {
                        int width = 0, height = 0;
                        each->window().get_default_size(width, height);
                        EXPECT_EQ(width, 1000);
                        EXPECT_EQ(height, 700);
                    }
                    step = Step::typing;
                    return true;
                }
                case Step::typing: {
                    if (!privateWindow->isVisible()) return true;
                    CommandBarView* bar = privateWindow->commandBar().commandBar();
                    // EXPECT and a return of its own, because ASSERT returns without a value and
                    // this callback must return a bool.
                    EXPECT_NE(bar, nullptr) << "a new Private Window opens with the Command Bar";
                    if (!bar) return true;
                    // Setting the text and emitting "activate" stands for typing the address and
                    // pressing Enter.
                    bar->field().set_text(server.url("/cove"));
                    g_signal_emit_by_name(bar->field().gobj(), "activate");
                    step = Step::loading;
                    return true;
                }
                case Step::loading: {
                    auto tab = privateWindow->browser().focusedTab();
                    // The title comes from the page itself, so it is known only once the server's
                    // answer has been read.
                    if (!tab || tab->pageTitle != "Hidden Cove") return true;
                    // Checked while the private tab is open, so a tab that landed in the main
                    // store's Space would be seen.
                    EXPECT_TRUE(delegate->browser().activeSpace().unpinnedItems.empty());
                    // One cascade step from the main window, not in a corner of the screen.
                    auto [mainX, mainY] = screenPosition(main->window());
                    EXPECT_EQ(screenPosition(privateWindow->window()),
                              std::make_pair(mainX + WindowPlacement::cascadeStep, mainY + WindowPlacement::cascadeStep));
                    main->window().close();
                    step = Step::closingMain;
                    return true;
                }
                case Step::closingMain:
                    if (main->isVisible()) return true;
                    // Kept in a variable because it holds only at this moment: the main window is
                    // hidden but still the delegate's, and the private one is still on screen.
                    mainHiddenWhileRunning = delegate->windowController() == main && privateWindow->isVisible();
                    // A second press may have opened a second window: each is closed.
                    for (const auto& each : delegate->privateWindows())
                        dynamic_cast<BrowserWindowController&>(*each->controller).window().close();
                    step = Step::closingPrivate;
                    return true;
                // Nothing is left to do but wait for run() to return; the time limit above still
                // applies.
                case Step::closingPrivate:
                    return true;
            }
            return true;
        },
        20);
    std::string name = "korvalin";
    // argv needs writable characters, so it points into a string that outlives the call.
    char* argv[] = {name.data()};
    int status = application.run(1, argv);
    // The callback refers to locals and would fire again while runUntil() below runs the main
    // loop, so it is cut off first.
    poll.disconnect();

    EXPECT_EQ(step, Step::closingPrivate);
    EXPECT_TRUE(mainHiddenWhileRunning);
    EXPECT_EQ(status, 0);
    // One visit makes one request: the page was fetched neither twice nor by the main window as
    // well.
    EXPECT_EQ(server.requestCount("/cove"), 1);
    // Nothing of the private visit reached the main store's History.
    std::optional<CommandBarResults> found;
    // The search hands its results to a callback, possibly later, so the test waits for them. It
    // looks for the very title the private tab showed.
    application.delegate()->browser().search("Hidden Cove", [&](CommandBarResults results) { found = results; });
    ASSERT_TRUE(runUntil([&] { return found.has_value(); }));
    EXPECT_TRUE(found->history.empty());
    EXPECT_TRUE(found->openTabs.empty());
}

}  // namespace
}  // namespace korvalin::guitest
