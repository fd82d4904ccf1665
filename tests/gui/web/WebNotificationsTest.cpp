/*
 * Runs page scripts that use the web Notification API and follows the results to a fake
 * notification center and back. The path out goes from a script in the view, through the
 * permission state, to a posted request. The path back starts from a delivered request, which
 * clickOf turns into IDs that the cache passes to the page. makeCache has to run before load,
 * since it sets up the store, the permission requests, the cache and the window they share.
 * Scripts and posts finish on the main loop, so results are waited for.
 */
#include <gtest/gtest.h>

#include "gui/LocalServer.h"
#include "gui/MainLoop.h"
#include "gui/PageScript.h"
#include "support/FakeNotificationCenter.h"
#include "support/StoreFixture.h"
#include "web/SitePermissionRequests.h"
#include "web/WebNotifications.h"
#include "web/WebViewCache.h"

namespace korvalin::guitest {
namespace {

// Pages of the local server in a cache whose notifications go to a fake center.
class WebNotificationsTest : public storetest::StoreTest {
protected:
    ~WebNotificationsTest() override {
        // The cache was built on `requests` and given a pointer to `center`, so it goes first,
        // while both still exist.
        cache.reset();
        if (window) gtk_window_destroy(GTK_WINDOW(window));
        requests.reset();
    }

    void makeCache(bool privateWindow = false) {
        if (privateWindow)
            openPrivate();
        else
            open();
        // The requests are made before the cache, which takes them by reference, and after the
        // store is opened, which they are built on.
        requests = std::make_unique<SitePermissionRequests>(*browser);
        cache = std::make_unique<WebViewCache>(*browser, [](WebKitDownload*) {}, *requests,
                                               AppPaths::under(folder / "App"));
        cache->setNotificationCenter(&center);
        window = gtk_window_new();
        gtk_window_present(GTK_WINDOW(window));
    }
    WebKitWebView* load(const UUID& id) {
        GObjectRef<WebKitWebView> view = cache->webView(*browser->tab(id));
        gtk_window_set_child(GTK_WINDOW(window), GTK_WIDGET(view.get()));
        // The favicon address serves as the sign of a finished page. A load that fails would leave
        // it unset and end here with the message.
        EXPECT_TRUE(runUntil([&] { return browser->tab(id)->faviconURL.has_value(); })) << "the page did not load";
        // The local reference ends on return. The window holds the view as its child, and loading
        // another tab replaces that child.
        return view.get();
    }
    std::string run(WebKitWebView* view, const std::string& body) {
        auto result = startPageScript(view, body);
        // EXPECT is used because ASSERT needs a function that returns nothing. After a timeout the
        // test goes on with whatever text there is.
        EXPECT_TRUE(runUntil([&] { return result->done; })) << body;
        return result->text;
    }
    std::string title(const UUID& id) const { return browser->tab(id)->pageTitle; }

    LocalServer server{std::map<std::string, Resource>{{"/", {"<html><body>notes</body></html>"}}}};
    FakeNotificationCenter center;
    std::unique_ptr<SitePermissionRequests> requests;
    std::unique_ptr<WebViewCache> cache;
    GtkWidget* window = nullptr;
};

TEST_F(WebNotificationsTest, AnAllowedPagePostsReplacesClosesAndHearsClicks) {
    makeCache();
    const UUID id = browser->openTab(*URL::parse(server.url("/")));
    // The decision is stored before the page loads, so the page finds the permission granted
    // without asking.
    browser->setSitePermissionsForSite(PermissionDecision::allow, {SitePermission::notifications}, "127.0.0.1",
                                       browser->profileOfTab(id)->id);
    WebKitWebView* view = load(id);

    EXPECT_EQ(run(view, "return Notification.permission;"), "granted");
    // Two with one tag leave one, headed by the site.
    run(view,
        "window.first = new Notification('One', {body: 'Body <b>1</b>', tag: 'news'});"
        "window.second = new Notification('Two', {body: 'Body 2', tag: 'news'}); return 'posted';");
    ASSERT_TRUE(runUntil([&] { return center.posted().size() == 2; }));
    // Both requests were posted, but the second took the place of the first because they share an
    // identifier, built from the host and the tag. `posted` keeps the full sequence and
    // `delivered` what is still showing.
    ASSERT_EQ(center.delivered().size(), 1u);
    const NotificationRequest shown = center.delivered()[0];
    EXPECT_EQ(shown.identifier, "page 127.0.0.1 tag news");
    EXPECT_EQ(shown.title, "Two");
    EXPECT_EQ(shown.body, "127.0.0.1\nBody 2");
    // The markup in the body is passed on exactly as the page wrote it, below the line with the
    // host.
    EXPECT_EQ(center.posted()[0].body, "127.0.0.1\nBody <b>1</b>");

    // close() withdraws it; a second close() sends nothing.
    run(view, "window.second.close(); window.second.close(); return 'closed';");
    ASSERT_TRUE(runUntil([&] { return center.delivered().empty(); }));

    // A click shows the tab and reaches the page's handler with the notification.
    const std::string noteID = run(view,
                                   "const n = new Notification('Three');"
                                   "n.onclick = (e) => { document.title = 'clicked ' + e.type + ' ' + n.title; };"
                                   "window.third = n; return 'made';");
    ASSERT_EQ(noteID, "made");
    ASSERT_TRUE(runUntil([&] { return center.delivered().size() == 1; }));
    const std::optional<NotificationClick> click = WebNotifications::clickOf(center.delivered()[0]);
    ASSERT_TRUE(click.has_value());
    EXPECT_EQ(click->tabID, id);
    // Opening another tab moves the focus away, so finding the first tab focused afterwards can
    // only be the click's doing.
    const UUID other = browser->openTab(*URL::parse(server.url("/")));
    ASSERT_NE(browser->focusedTab()->id, id);
    EXPECT_TRUE(cache->didClickNotification(click->notificationID, click->tabID));
    EXPECT_EQ(browser->focusedTab()->id, id);
    // The title is built from "clicked ", the event type "click" and the notification's title
    // "Three", so it shows that the handler got both the event and the right notification.
    ASSERT_TRUE(runUntil([&] { return title(id) == "clicked click Three"; }));

    // Once the view is gone, a page notification's click does nothing at all.
    browser->showTab(other);
    cache->discard(id);
    EXPECT_FALSE(cache->didClickNotification(click->notificationID, click->tabID));
    EXPECT_EQ(browser->focusedTab()->id, other);
}

TEST_F(WebNotificationsTest, APrivateWindowDeniesWithoutAPromptAndPostsNothing) {
    makeCache(true);
    const UUID id = browser->openTab(*URL::parse(server.url("/")));
    WebKitWebView* view = load(id);
    // The page is told "prompt", yet asking gives "denied" at once and leaves no request pending
    // for the user.
    EXPECT_EQ(run(view, "return (await navigator.permissions.query({name: 'notifications'})).state;"), "prompt");
    EXPECT_EQ(run(view, "return await Notification.requestPermission();"), "denied");
    EXPECT_TRUE(requests->pending().empty());
    // The promise settles on whichever event comes first, so the script ends either way and the
    // text tells which one it was.
    EXPECT_EQ(run(view,
                  "return await new Promise(done => { const n = new Notification('x');"
                  "n.onerror = () => done('error'); n.onshow = () => done('show'); });"),
              "error");
    EXPECT_TRUE(center.posted().empty());
}

TEST_F(WebNotificationsTest, AnUndecidedSiteIsAskedThroughThePrompt) {
    makeCache();
    const UUID id = browser->openTab(*URL::parse(server.url("/")));
    WebKitWebView* view = load(id);
    // The script is only started here, not run to its end: its promise stays open until the test
    // answers the request, so run() would wait in vain.
    auto asked = startPageScript(view, "return await Notification.requestPermission();");
    ASSERT_TRUE(runUntil([&] { return !requests->pending().empty(); }));
    EXPECT_EQ(requests->pending().front().permissions, std::set<SitePermission>{SitePermission::notifications});
    // Dismissed: the page may ask again.
    requests->dismiss(requests->pending().front().id);
    ASSERT_TRUE(runUntil([&] { return asked->done; }));
    EXPECT_EQ(asked->text, "default");
    asked = startPageScript(view, "return await Notification.requestPermission();");
    // A second pending request shows that the dismissal was not stored as a decision. Allowing
    // this one settles the new promise with "granted".
    ASSERT_TRUE(runUntil([&] { return !requests->pending().empty(); }));
    requests->answer(requests->pending().front().id, PermissionDecision::allow);
    ASSERT_TRUE(runUntil([&] { return asked->done; }));
    EXPECT_EQ(asked->text, "granted");
    // With the permission just granted, the page can post without loading again.
    run(view, "new Notification('Now'); return 'ok';");
    ASSERT_TRUE(runUntil([&] { return center.delivered().size() == 1; }));
}

}  // namespace
}  // namespace korvalin::guitest
