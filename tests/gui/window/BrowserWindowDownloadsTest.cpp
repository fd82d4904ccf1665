/*
 * Clicks a link to a large file in a real browser window and follows the download from its toast
 * to its row in the downloads popover. The id read from the toast ties the steps together: it
 * looks up the download's state and later the popover's row. Network, fade and popover all take
 * time, so the test runs the main loop until an awaited state is reached and then checks the
 * details.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "downloads/DownloadRow.h"
#include "downloads/DownloadToast.h"
#include "downloads/DownloadsButton.h"
#include "downloads/DownloadsView.h"
#include "gui/BrowserWindowFixture.h"
#include "gui/LocalServer.h"
#include "gui/MainLoop.h"
#include "gui/WidgetSearch.h"
#include "web/PaneView.h"

namespace korvalin::guitest {
namespace {

using namespace std::chrono_literals;

DownloadsButton* downloadsButton(BrowserWindowController& window) {
    return childWidget<DownloadsButton>(window.sidebar().slot(SidebarView::Slot::downloadsButton));
}

TEST_F(BrowserWindowTest, ADownloadShowsOneToastThatGoesByItselfAndIsListedWithShowInFolder) {
    // Large enough that the engine reports progress while it runs.
    std::string body(48 * 1024 * 1024, 'x');
    LocalServer server(std::map<std::string, Resource>{
        {"/", {"<html><head><title>Files</title></head><body><a href=/big>file</a></body></html>"}},
        {"/big", {body, "application/octet-stream", {{"Content-Disposition", "attachment; filename=\"big file.bin\""}}}}});
    open();
    UUID tab = browser->openTab(*URL::parse(server.url("/")));
    auto& window = makeRealWindow();
    // The pane must exist before panes().at(tab) is called below, and the title shows that the
    // served page has arrived.
    ASSERT_TRUE(runUntil([&] { return window.webContent().panes().contains(tab) && browser->tab(tab)->pageTitle == "Files"; }));
    ASSERT_EQ(window.downloadToast(), nullptr);

    WebKitWebView* view = WEBKIT_WEB_VIEW(window.webContent().panes().at(tab)->webView());
    webkit_web_view_evaluate_javascript(view, "document.querySelector('a').click()", -1, nullptr, nullptr, nullptr,
                                        nullptr, nullptr);
    ASSERT_TRUE(runUntil([&] { return window.downloadToast() != nullptr; })) << downloads->list().size();
    auto appeared = std::chrono::steady_clock::now();
    DownloadToast* toast = window.downloadToast();
    UUID id = toast->id();
    EXPECT_EQ(id, downloads->list().front().id);

    // The same toast throughout the download's progress reports.
    ASSERT_TRUE(runUntil([&] {
        // Null is allowed because a slow download can outlast its toast; a different pointer would
        // mean that a progress report made a second toast.
        EXPECT_TRUE(window.downloadToast() == nullptr || window.downloadToast() == toast);
        return (*downloads)[id]->state != Download::State::downloading;
    }));
    EXPECT_EQ((*downloads)[id]->state, Download::State::finished);
    // The position is checked only if the toast is still up when the download ends.
    if (window.downloadToast() == toast) {
        // At the bottom left of the page area, 12 points in.
        ASSERT_TRUE(runUntil([&] { return toast->get_mapped() && toast->get_width() > 0; }));
        double toastX = 0, toastY = 0, pageX = 0, pageY = 0;
        Gtk::Widget& overlay = *window.window().get_child();
        ASSERT_TRUE(toast->translate_coordinates(overlay, 0, 0, toastX, toastY));
        ASSERT_TRUE(window.webContent().view().translate_coordinates(overlay, 0, 0, pageX, pageY));
        // The page starts well to the right of the overlay's edge, so the next check tells an
        // offset from the page apart from one from the window.
        EXPECT_GT(pageX, 100);
        EXPECT_NEAR(toastX, pageX + 12, 1);
        EXPECT_NEAR(toastY + toast->get_height() + 12, overlay.get_height(), 1);
        EXPECT_EQ(toast->get_width(), DownloadToast::width);
        EXPECT_EQ(toast->row().fileName(), "big file.bin");
    }

    // It goes by itself after its four seconds; a busy machine may add to that
    // (timers and the fade run late), so the bound above only says it goes.
    ASSERT_TRUE(runUntil([&] { return window.downloadToast() == nullptr; }, 30s));
    double shownFor = std::chrono::duration<double>(std::chrono::steady_clock::now() - appeared).count();
    // The clock starts when the test notices the toast, slightly after it appeared, so the bound
    // is a little under four seconds.
    EXPECT_GE(shownFor, 3.9);

    // The downloads popover lists the finished download with its folder button.
    DownloadsButton* button = downloadsButton(window);
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->ringProgress(), std::nullopt);
    button->popup();
    ASSERT_TRUE(runUntil([&] { return button->view() && button->view()->row(id); }));
    DownloadRow* row = button->view()->row(id);
    EXPECT_EQ(row->fileName(), "big file.bin");
    EXPECT_EQ(row->buttonHelp(), std::optional<std::string>("Show in Folder"));
    // Sizes are decimal: 48 * 1024 * 1024 is 50,331,648 bytes, shown as 50.3 MB.
    EXPECT_EQ(row->status(), "50.3\u00a0MB \u2014 127.0.0.1");
    EXPECT_FALSE(button->view()->isEmptyTextShown());
}

}  // namespace
}  // namespace korvalin::guitest
