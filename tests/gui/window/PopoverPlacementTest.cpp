// The sidebar's popovers in a narrow window that stands away from the
// screen's left edge: each opens inside the window, as the mouse opens it.
#include <gtest/gtest.h>
#include <gtkmm/menubutton.h>

#include "downloads/DownloadsButton.h"
#include "gui/BrowserWindowFixture.h"
#include "gui/LocalServer.h"
#include "gui/MainLoop.h"
#include "gui/PageScript.h"
#include "gui/PointerClicks.h"
#include "gui/WidgetSearch.h"
#include "gui/WindowMove.h"
#include "reminders/RemindersButton.h"
#include "sidebar/SidebarView.h"

namespace korvalin::guitest {
namespace {

// Where a shown popover's surface lies, across, in its window's surface.
struct Span {
    int left = 0;
    int right = 0;
};

// Empty while the popover is unmapped, has no surface or is at most 1 wide, so a caller can poll
// until it has a real size. The position is relative to the parent surface: left 12 and width 300
// give 12..312, wherever the window stands on the screen.
std::optional<Span> spanOf(Gtk::Popover& popover) {
    Glib::RefPtr<Gdk::Surface> surface = popover.get_surface();
    if (!popover.get_mapped() || !surface || surface->get_width() <= 1) return std::nullopt;
    const int left = gdk_popup_get_position_x(GDK_POPUP(surface->gobj()));
    return Span{left, left + surface->get_width()};
}

// Waits for a size first, as the middle of a widget without one is no place to click. If the wait
// runs out, no click is sent and the answer is false.
bool click(Gtk::Widget& widget) {
    return runUntil([&] { return widget.get_mapped() && widget.get_width() > 0; }) &&
           clickAt(GTK_WIDGET(widget.gobj()), widget.get_width() / 2.0, widget.get_height() / 2.0);
}

// The popover `open` shows lies inside the window once it has settled.
void expectInsideWindow(Gtk::Window& window, const char* name, const std::function<Gtk::Popover*()>& open) {
    // Called once, before any polling, as it may click. A null ends only this check; the test goes
    // on to the next popover.
    Gtk::Popover* popover = open();
    ASSERT_NE(popover, nullptr) << name;
    std::optional<Span> span;
    // Taken from the surface, as the spans are, so both are in the same coordinates.
    const int width = window.get_surface()->get_width();
    // Settled: the same place on two looks in a row.
    std::optional<Span> before;
    EXPECT_TRUE(runUntil(
        [&] {
            // The first look can't pass, having none before it. In a width of 600, 290..590 seen
            // twice passes, while 310..610 never does.
            before = span;
            span = spanOf(*popover);
            return span && before && span->left == before->left && span->left >= 0 && span->right <= width;
        },
        std::chrono::seconds(10)))
        << name << " spans " << (span ? std::to_string(span->left) + ".." + std::to_string(span->right) : "nothing")
        << " in a window " << width << " wide";
    // Closed before returning, so that it can't take the click meant for the next popover.
    popover->popdown();
    ASSERT_TRUE(runUntil([&] { return !popover->get_mapped(); })) << name;
}

TEST_F(BrowserWindowTest, TheSidebarsPopoversOpenInsideANarrowWindowAwayFromTheScreensEdge) {
    LocalServer server(std::map<std::string, Resource>{{"/", {"<html><head><title>Asks</title></head></html>"}}});
    open();
    const UUID tab = browser->openTab(*URL::parse(server.url("/")));
    makeHiddenWindow();
    Gtk::Window& window = controller->window();
    window.set_default_size(600, 700);
    controller->show();
    ASSERT_TRUE(runUntil([&] { return browser->tab(tab)->pageTitle == "Asks"; }, std::chrono::seconds(40)));

    // At the screen's left edge the screen itself would hold a popover back; here it has 500 free
    // pixels to stick out into.
    ASSERT_TRUE(moveWindowTo(window.gobj(), 500, 100));

    SidebarView& sidebar = controller->sidebar();
    auto menuButtonPopover = [](Gtk::MenuButton* button) -> Gtk::Popover* {
        if (!button || !click(*button)) return nullptr;
        // The result is not checked here: a popover that never maps fails later, with its span
        // given as "nothing".
        runUntil([&] { return button->get_popover() && button->get_popover()->get_mapped(); });
        return button->get_popover();
    };
    expectInsideWindow(window, "the main menu", [&] { return menuButtonPopover(&sidebar.primaryMenuButton()); });
    expectInsideWindow(window, "the Archive", [&]() -> Gtk::Popover* {
        return click(sidebar.archiveButton()) ? &sidebar.archivePopover() : nullptr;
    });
    expectInsideWindow(window, "the downloads", [&] {
        return menuButtonPopover(childWidget<DownloadsButton>(sidebar.slot(SidebarView::Slot::downloadsButton)));
    });
    expectInsideWindow(window, "the reminders", [&] {
        return menuButtonPopover(childWidget<RemindersButton>(sidebar.slot(SidebarView::Slot::remindersButton)));
    });

    // The page asks for the camera: the prompt opens by itself under the address.
    WebKitWebView* view = WEBKIT_WEB_VIEW(controller->webContent().panes().at(tab)->webView());
    // Both settings come before the script, which needs a capture device and the media API when it
    // runs.
    webkit_settings_set_enable_mock_capture_devices(webkit_web_view_get_settings(view), TRUE);
    webkit_settings_set_enable_media_stream(webkit_web_view_get_settings(view), TRUE);
    auto camera = startPageScript(view,
                                  "try { await navigator.mediaDevices.getUserMedia({video: true}); return 'granted'; }"
                                  " catch (e) { return 'denied'; }");
    expectInsideWindow(window, "the permission prompt", [&]() -> Gtk::Popover* {
        if (!runUntil([&] { return sidebar.shownPermissionPrompt() != nullptr; }, std::chrono::seconds(20)))
            return nullptr;
        // The prompt is a widget within its popover, so the popover is looked up among its
        // ancestors; null if there is none.
        return dynamic_cast<Gtk::Popover*>(sidebar.shownPermissionPrompt()->get_ancestor(GTK_TYPE_POPOVER));
    });
}

}  // namespace
}  // namespace korvalin::guitest
