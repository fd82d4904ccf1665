/*
 * Drives pages from a local server through real WebKit views and checks what arrives in the store,
 * the permission requests and the downloads folder. A test opens a tab in the store, has show()
 * fetch that tab's view from the cache and put it in the window, then runs the main loop until a
 * condition holds. The engine answers asynchronously, so a result can be checked only after such a
 * wait. Scripts run without a callback report through the document title, which the store passes
 * back as the tab's title; a test that waits twice must change the title in between.
 */
#include <gtest/gtest.h>
#include <sys/xattr.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "gui/LocalServer.h"
#include "gui/MainLoop.h"
#include "gui/PageScript.h"
#include "gui/web/WebViewCacheFixture.h"

namespace korvalin::guitest {
namespace {

TEST_F(WebViewCacheTest, APageReportsItsAddressTitleVisitAndIcon) {
    LocalServer server(std::map<std::string, Resource>{
        {"/", {"<html><head><title>Hello</title><link rel=icon href=/i.png></head><body>Hi</body></html>"}}});
    const URL url = *URL::parse(server.url("/"));
    const UUID id = browser->openTab(url);
    // Zooming before show() asks the cache for the view means the level has to come from the tab's
    // stored state: three steps in the store must read as 1.5 on the view.
    for (int step = 0; step < 3; ++step) browser->zoomIn(id);
    WebKitWebView* view = show(*browser->tab(id));

    // The icon and the title are separate reports, so both are awaited; finished() alone looks
    // only at the icon's address.
    ASSERT_TRUE(runUntil([&] { return finished(id) && title(id) == "Hello"; }));
    EXPECT_EQ(browser->tab(id)->url, url);
    // The page gives the icon as /i.png, so the stored address must be the one resolved against
    // the server's.
    EXPECT_EQ(browser->tab(id)->faviconURL, URL::parse(server.url("/i.png")));
    EXPECT_FALSE(browser->loadingProgress().contains(id)) << "a finished load reports no progress";
    EXPECT_DOUBLE_EQ(webkit_web_view_get_zoom_level(view), 1.5);
    // Titles reach the History within a second of the tab's last write; this
    // test's clock stands still, so what is pending is written now.
    browser->flushPageWrites();
    const std::vector<HistoryEntry> visits = history(id, "Hello");
    ASSERT_EQ(visits.size(), 1u);
    EXPECT_EQ(visits.front().url, url);
    EXPECT_EQ(visits.front().visitCount, 1);
    EXPECT_EQ(server.requestCount("/"), 1);

    // Asking again gives the same view without loading again.
    EXPECT_EQ(cache->webView(*browser->tab(id)).get(), view);
    // Dropping the views must not cause another load, hence the request count is read once more
    // afterwards.
    cache->discardAll({});
    EXPECT_EQ(cache->viewCount(), 0u);
    EXPECT_EQ(server.requestCount("/"), 1);
}

TEST_F(WebViewCacheTest, ACameraRequestIsAnsweredFromTheSitesStoredDecision) {
    LocalServer server(std::map<std::string, Resource>{{"/", {"<html><body>camera</body></html>"}}});
    const UUID id = browser->openTab(*URL::parse(server.url("/")));
    WebKitWebView* view = show(*browser->tab(id));
    // The engine's mock devices stand in for a camera, so the test does not depend on the
    // machine's hardware. Both settings must be on before the page calls getUserMedia.
    webkit_settings_set_enable_mock_capture_devices(webkit_web_view_get_settings(view), TRUE);
    webkit_settings_set_enable_media_stream(webkit_web_view_get_settings(view), TRUE);
    ASSERT_TRUE(runUntil([&] { return finished(id); }));

    // The promise's outcome becomes the title. A refusal carries the error's name, so a failed run
    // shows why.
    const std::string ask =
        "navigator.mediaDevices.getUserMedia({video: true}).then(() => document.title = 'granted', "
        "e => document.title = 'denied ' + e.name)";
    webkit_web_view_evaluate_javascript(view, ask.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
    ASSERT_TRUE(runUntil([&] { return !requests->pending().empty(); }, std::chrono::seconds(10)))
        << "the engine raised no camera request";
    // The site is the bare host, without scheme or port, although the page's address has both.
    EXPECT_EQ(requests->pending().front().site, "127.0.0.1");
    EXPECT_EQ(requests->pending().front().permissions, std::set<SitePermission>{SitePermission::camera});

    requests->answer(requests->pending().front().id, PermissionDecision::allow);
    // Either outcome ends the wait, so a denial fails at the comparison below with its error name
    // instead of running into the timeout.
    ASSERT_TRUE(runUntil([&] { return title(id) == "granted" || title(id).starts_with("denied"); }));
    EXPECT_EQ(title(id), "granted");

    // The answer is stored for the site: the next request is granted without a prompt.
    webkit_web_view_evaluate_javascript(view, "document.title = 'again'", -1, nullptr, nullptr, nullptr, nullptr,
                                        nullptr);
    // Without this neutral title the page would still read "granted" from the first request, and
    // the second result could not be told from it.
    ASSERT_TRUE(runUntil([&] { return title(id) == "again"; }));
    webkit_web_view_evaluate_javascript(view, ask.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
    ASSERT_TRUE(runUntil([&] { return title(id) != "again"; }));
    EXPECT_EQ(title(id), "granted");
    EXPECT_TRUE(requests->pending().empty());
}

TEST_F(WebViewCacheTest, PagesLoadedAfterADecisionLocateThroughTheBridgeButNotTheirForeignFrames) {
    // Starts empty because the pages name the server's own port, which is known only once it
    // exists.
    LocalServer server(std::map<std::string, Resource>{});
    const std::string frameURL = "http://localhost:" + server.url("/frame").substr(std::string("http://127.0.0.1:").size());
    // The foreign frame tells the page what it got from the engine's own geolocation.
    server.set("/", {"<html><head><title>ready</title></head><body><script>"
                     "window.frameResult = new Promise(done => addEventListener('message', e => done(e.data)));"
                     "</script><iframe src='" + frameURL + "'></iframe></body></html>"});
    // It also tries the browser's bridge: by the relay's event and by a handler of its own world.
    server.set("/frame", {"<html><body><script>"
                          "const engine = new Promise(done => navigator.geolocation.getCurrentPosition("
                          "  p => done('position'), e => done('error ' + e.code)));"
                          "const relay = new Promise(done => {"
                          "  document.addEventListener('korvalin-bridge-reply', () => done('relay answered'));"
                          "  document.dispatchEvent(new CustomEvent('korvalin-bridge-request', {detail: JSON.stringify("
                          "    {handler: 'geolocation', id: 1, message: {type: 'locate', maximumAge: 1e12}})}));"
                          "  setTimeout(() => done('no reply'), 500);"
                          "});"
                          "Promise.all([engine, relay]).then(r => parent.postMessage(r.join(', ') + ', ' +"
                          "  typeof window.webkit?.messageHandlers?.geolocation, '*'));"
                          "</script></body></html>"});
    const UUID id = browser->openTab(*URL::parse(server.url("/")));
    WebKitWebView* view = show(*browser->tab(id));
    ASSERT_TRUE(runUntil([&] { return finished(id); }));
    auto state = startPageScript(view, permissionStateScript);
    ASSERT_TRUE(runUntil([&] { return state->done; }));
    EXPECT_EQ(state->text, "prompt");

    // Stored elsewhere (as the site information view does): the next page load knows it.
    browser->setSitePermissions(PermissionDecision::allow, {SitePermission::location}, id);
    // The title is "ready" both before and after the reload. Setting it to "old" and seeing that
    // arrive first makes the next "ready" proof that the new document has loaded.
    webkit_web_view_evaluate_javascript(view, "document.title = 'old'", -1, nullptr, nullptr, nullptr, nullptr,
                                        nullptr);
    ASSERT_TRUE(runUntil([&] { return title(id) == "old"; }));
    webkit_web_view_reload(view);
    ASSERT_TRUE(runUntil([&] { return title(id) == "ready"; }));
    state = startPageScript(view, permissionStateScript);
    auto position = startPageScript(view, currentPositionScript);
    ASSERT_TRUE(runUntil([&] { return state->done && position->done; }));
    EXPECT_EQ(state->text, "granted");
    // The first two numbers are the coordinates the fixture gave the fake provider, so the
    // position came from there and not from the engine.
    EXPECT_EQ(position->text, "52.52 13.405 null");
    EXPECT_TRUE(requests->pending().empty()) << "a stored allow asks nothing";
    EXPECT_EQ(location->requestCount(), 1);

    // The page creates this promise before its iframe element, so the frame's message is kept even
    // if it came long before this script asks.
    auto frame = startPageScript(view, "return await window.frameResult;");
    ASSERT_TRUE(runUntil([&] { return frame->done; }));
    // In order: the engine's geolocation refused with code 1, permission denied; no relay event
    // came within the frame's 500 ms; and the frame's world has no geolocation handler, so typeof
    // gives "undefined".
    EXPECT_EQ(frame->text, "error 1, no reply, undefined");
    // Still the page's single request: the frame's attempts never reached the provider.
    EXPECT_EQ(location->requestCount(), 1);
}

TEST_F(WebViewCacheTest, AnAttachmentLandsInANewDownloadsFolderMarkedWithItsOrigin) {
    LocalServer server(std::map<std::string, Resource>{
        {"/", {"<html><body><a href=/report>report</a></body></html>"}},
        {"/report", {"the report", "text/plain", {{"Content-Disposition", "Attachment; filename=\"report.txt\""}}}}});
    const UUID id = browser->openTab(*URL::parse(server.url("/")));
    WebKitWebView* view = show(*browser->tab(id));
    ASSERT_TRUE(runUntil([&] { return finished(id); }));

    webkit_web_view_evaluate_javascript(view, "document.querySelector('a').click()", -1, nullptr, nullptr, nullptr,
                                        nullptr, nullptr);
    // Waits for any state but downloading, so a failed download ends the wait too and is reported
    // by the state check.
    ASSERT_TRUE(runUntil(
        [&] { return !downloads->list().empty() && downloads->list().front().state != Download::State::downloading; }));
    const Download done = downloads->list().front();
    EXPECT_EQ(done.state, Download::State::finished);
    EXPECT_EQ(done.sourceURL, URL::parse(server.url("/report")));
    const std::filesystem::path path = *filePath(done.fileURL);
    EXPECT_EQ(path, folder / "home" / "Downloads" / "report.txt");
    std::stringstream content;
    content << std::ifstream(path).rdbuf();
    EXPECT_EQ(content.str(), "the report");
    char origin[256] = {};
    // getxattr returns the length and adds no terminator, so the string below is built from that
    // size. It returns -1 when the attribute is missing or longer than the 255 bytes offered.
    ssize_t size = getxattr(path.c_str(), "user.xdg.origin.url", origin, sizeof origin - 1);
    ASSERT_GT(size, 0) << "no origin attribute";
    EXPECT_EQ(std::string(origin, size), server.url("/report"));
    EXPECT_TRUE(history(id, "report").empty()) << "the attachment is no visit";
    EXPECT_TRUE(browser->tab(id)) << "a tab that showed a page stays";
}

TEST_F(WebViewCacheTest, AnAttachmentThatFindsNoFolderIsListedAsFailed) {
    LocalServer server(std::map<std::string, Resource>{
        {"/", {"<html><body><a href=/report>report</a></body></html>"}},
        {"/report", {"the report", "text/plain", {{"Content-Disposition", "Attachment; filename=\"report.txt\""}}}}});
    // The temporary stream closes at the end of this statement, leaving a regular file at the path
    // where the downloads folder would have to be created.
    std::ofstream(folder / "blocked") << "a file where the folder should be";
    downloads = std::make_unique<Downloads>(fileURL(folder / "blocked"));
    // The cache need not be rebuilt: its callback looks up downloadManager when a download starts,
    // so the click below reaches this manager and the blocked folder.
    downloadManager = std::make_unique<DownloadManager>(*downloads);
    const UUID id = browser->openTab(*URL::parse(server.url("/")));
    WebKitWebView* view = show(*browser->tab(id));
    ASSERT_TRUE(runUntil([&] { return finished(id); }));

    webkit_web_view_evaluate_javascript(view, "document.querySelector('a').click()", -1, nullptr, nullptr, nullptr,
                                        nullptr, nullptr);
    ASSERT_TRUE(runUntil([&] { return !downloads->list().empty(); }));
    // No further wait here: the entry must already be failed when the main loop first shows it in
    // the list.
    EXPECT_EQ(downloads->list().front().state, Download::State::failed);
    EXPECT_EQ(downloads->list().size(), 1u);
    EXPECT_FALSE(downloadManager->isReportingProgress());
}

}  // namespace
}  // namespace korvalin::guitest
