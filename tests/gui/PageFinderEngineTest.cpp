/*
 * Runs PageFinder with the WebKit engine over pages from a local server, first by calling the
 * finder directly and then by pressing keys in the find bar. Both tests load the page and wait for
 * it before setting a query, since the matches come from its text. Counts and steps arrive while
 * the main loop turns, so each step is waited for before its result is read.
 */
#include <gtest/gtest.h>
#include <webkit/webkit.h>

#include "gui/KeyPresses.h"
#include "gui/LocalServer.h"
#include "gui/MainLoop.h"
#include "gui/PageScript.h"
#include "web/FindBar.h"
#include "web/PageFinder.h"
#include "web/WebKitFindEngine.h"

namespace korvalin::guitest {
namespace {

// Counting and stepping against a real page: the count comes from the page's
// text, ignoring case; each step is confirmed by the engine's find.
TEST(PageFinderEngine, CountsAndStepsThroughAPagesMatches) {
    // Three matches in two paragraphs, each written in a different case; the last paragraph has
    // none.
    LocalServer server(std::map<std::string, Resource>{
        {"/", {"<html><body><p>Apple pie, apple tart.</p><p>An APPLE a day.</p><p>Pear.</p></body></html>"}}});
    GtkWidget* window = gtk_window_new();
    auto* view = WEBKIT_WEB_VIEW(webkit_web_view_new());
    gtk_window_set_child(GTK_WINDOW(window), GTK_WIDGET(view));
    gtk_window_present(GTK_WINDOW(window));
    webkit_web_view_load_uri(view, server.url("/").c_str());
    ASSERT_TRUE(runUntil([&] { return pageHasLoaded(view); }));

    PageFinder finder(std::make_unique<WebKitFindEngine>(view));
    finder.show();
    finder.setQuery("apple");
    ASSERT_TRUE(runUntil([&] { return finder.currentMatch() == 1; }));
    EXPECT_EQ(finder.matchCount(), 3);
    // The argument tells whether to step back: false goes from match 1 to 2, true returns to 1.
    finder.find(false);
    ASSERT_TRUE(runUntil([&] { return finder.currentMatch() == 2; }));
    finder.find(true);
    ASSERT_TRUE(runUntil([&] { return finder.currentMatch() == 1; }));
    // Two presses before the engine answers: both steps are taken and counted.
    finder.find(false);
    // From match 1 this must end at 3; if the second step were dropped, the finder would stay at 2
    // and the wait would time out.
    finder.find(false);
    ASSERT_TRUE(runUntil([&] { return finder.currentMatch() == 3; }));

    finder.setQuery("plum");
    // With no matches there is no current match to wait for, so the count itself is awaited. The
    // count of 3 must be gone by now, or the wait would end at once.
    ASSERT_TRUE(runUntil([&] { return finder.matchCount().has_value(); }));
    EXPECT_EQ(PageFinder::matchText(finder.matchCount(), finder.currentMatch()), "No matches");
    gtk_window_destroy(GTK_WINDOW(window));
}

// Return in the find field steps forward and Shift+Return back, as typed:
// the keys pass the entry's own text widget on their way.
TEST(PageFinderEngine, ReturnInTheFindFieldStepsThroughTheMatches) {
    std::string body;
    // One match per paragraph gives 75, far more than a window 400 pixels high can show.
    for (int i = 0; i < 75; ++i) body += "<p>needle " + std::to_string(i) + "</p>";
    LocalServer server(std::map<std::string, Resource>{{"/", {"<html><body>" + body + "</body></html>"}}});
    GtkWidget* window = gtk_window_new();
    auto* view = WEBKIT_WEB_VIEW(webkit_web_view_new());
    gtk_widget_set_vexpand(GTK_WIDGET(view), TRUE);
    PageFinder finder(std::make_unique<WebKitFindEngine>(view));
    // The bar is managed, so it goes with the window, while the finder it refers to still exists.
    auto* bar = Gtk::make_managed<FindBar>(finder);
    GtkWidget* column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_box_append(GTK_BOX(column), GTK_WIDGET(bar->gobj()));
    gtk_box_append(GTK_BOX(column), GTK_WIDGET(view));
    gtk_window_set_child(GTK_WINDOW(window), column);
    gtk_window_set_default_size(GTK_WINDOW(window), 600, 400);
    gtk_window_present(GTK_WINDOW(window));
    webkit_web_view_load_uri(view, server.url("/").c_str());
    ASSERT_TRUE(runUntil([&] { return pageHasLoaded(view); }));

    finder.show();
    finder.setQuery("needle");
    ASSERT_TRUE(runUntil([&] { return finder.currentMatch() == 1; }));
    EXPECT_EQ(PageFinder::matchText(finder.matchCount(), finder.currentMatch()), "1 of 75");
    // pressKey gives the focus to the window, not to a widget in it, so the find field must
    // already be the window's focused widget.
    ASSERT_TRUE(pressKey(GTK_WINDOW(window), GDK_KEY_Return));
    ASSERT_TRUE(runUntil([&] { return finder.currentMatch() == 2; }));
    ASSERT_TRUE(pressKey(GTK_WINDOW(window), GDK_KEY_Return));
    ASSERT_TRUE(runUntil([&] { return finder.currentMatch() == 3; }));
    EXPECT_EQ(PageFinder::matchText(finder.matchCount(), finder.currentMatch()), "3 of 75");
    // The last argument holds Shift down around Return, which takes the finder from match 3 back
    // to 2.
    ASSERT_TRUE(pressKey(GTK_WINDOW(window), GDK_KEY_Return, true));
    ASSERT_TRUE(runUntil([&] { return finder.currentMatch() == 2; }));
    EXPECT_EQ(finder.query(), "needle") << "Return types nothing into the field";
    gtk_window_destroy(GTK_WINDOW(window));
}

}  // namespace
}  // namespace korvalin::guitest
