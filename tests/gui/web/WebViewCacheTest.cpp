#include <gtest/gtest.h>
#include <sys/xattr.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "base/FileURL.h"
#include "core/store/StoreFixture.h"
#include "gui/LocalServer.h"
#include "gui/MainLoop.h"
#include "web/DownloadManager.h"
#include "web/SitePermissionRequests.h"
#include "web/StorePageEvents.h"
#include "web/WebViewCache.h"

namespace korvalin::guitest {
namespace {

// Keeps what the cache reports, in order.
struct RecordedEvents : StorePageEvents {
    std::vector<URL> navigated, committed;
    std::vector<std::string> titles;
    std::vector<std::optional<double>> loading;
    std::vector<std::optional<URL>> finished;
    std::vector<bool> media;
    double zoom = 1.0;

    void tabDidNavigate(const UUID&, const URL& url) override { navigated.push_back(url); }
    void tabDidCommitNavigation(const UUID&, const URL& url) override { committed.push_back(url); }
    void tabTitleDidChange(const UUID&, const std::string& title) override { titles.push_back(title); }
    void tabLoadingDidChange(const UUID&, std::optional<double> progress) override { loading.push_back(progress); }
    void tabDidFinishLoading(const UUID&, const std::optional<URL>& favicon) override { finished.push_back(favicon); }
    void tabMediaDidChange(const UUID&, bool isPlaying) override { media.push_back(isPlaying); }
    double pageZoom(const UUID&) const override { return zoom; }
};

class WebViewCacheTest : public storetest::StoreTest {
protected:
    WebViewCacheTest() {
        open();
        requests = std::make_unique<SitePermissionRequests>(*browser);
        std::filesystem::create_directories(folder / "Downloads");
        downloads = std::make_unique<Downloads>(fileURL(folder / "Downloads"));
        downloadManager = std::make_unique<DownloadManager>(*downloads);
        cache = std::make_unique<WebViewCache>(
            *browser, events, [this](WebKitDownload* download) { downloadManager->adopt(download); }, *requests,
            AppPaths::under(folder / "App"));
        window = gtk_window_new();
        gtk_window_present(GTK_WINDOW(window));
    }
    ~WebViewCacheTest() override {
        cache.reset();
        gtk_window_destroy(GTK_WINDOW(window));
        requests.reset();
        downloadManager.reset();
    }

    WebKitWebView* show(const Tab& tab) {
        GObjectRef<WebKitWebView> view = cache->webView(tab);
        gtk_window_set_child(GTK_WINDOW(window), GTK_WIDGET(view.get()));
        return view.get();
    }

    RecordedEvents events;
    std::unique_ptr<Downloads> downloads;
    std::unique_ptr<DownloadManager> downloadManager;
    std::unique_ptr<SitePermissionRequests> requests;
    std::unique_ptr<WebViewCache> cache;
    GtkWidget* window = nullptr;
};

TEST_F(WebViewCacheTest, APageReportsItsAddressTitleVisitAndIcon) {
    LocalServer server(std::map<std::string, Resource>{
        {"/", {"<html><head><title>Hello</title><link rel=icon href=/i.png></head><body>Hi</body></html>"}}});
    const URL url = *URL::parse(server.url("/"));
    const UUID id = browser->openTab(url);
    events.zoom = 1.5;
    WebKitWebView* view = show(*browser->tab(id));

    ASSERT_TRUE(runUntil([&] { return !events.finished.empty(); }));
    EXPECT_EQ(events.committed, std::vector<URL>{url});
    EXPECT_EQ(events.navigated.back(), url);
    EXPECT_EQ(events.titles.back(), "Hello");
    EXPECT_EQ(events.finished.back(), URL::parse(server.url("/i.png")));
    EXPECT_EQ(events.loading.back(), std::nullopt) << "a finished load reports no progress";
    EXPECT_DOUBLE_EQ(webkit_web_view_get_zoom_level(view), 1.5);
    EXPECT_EQ(server.requestCount("/"), 1);

    // Asking again gives the same view without loading again.
    EXPECT_EQ(cache->webView(*browser->tab(id)).get(), view);
    cache->discardAll({});
    EXPECT_EQ(cache->viewCount(), 0u);
    EXPECT_EQ(server.requestCount("/"), 1);
}

TEST_F(WebViewCacheTest, ACameraRequestIsAnsweredFromTheSitesStoredDecision) {
    LocalServer server(std::map<std::string, Resource>{{"/", {"<html><body>camera</body></html>"}}});
    const UUID id = browser->openTab(*URL::parse(server.url("/")));
    WebKitWebView* view = show(*browser->tab(id));
    webkit_settings_set_enable_mock_capture_devices(webkit_web_view_get_settings(view), TRUE);
    webkit_settings_set_enable_media_stream(webkit_web_view_get_settings(view), TRUE);
    ASSERT_TRUE(runUntil([&] { return !events.finished.empty(); }));

    const std::string ask =
        "navigator.mediaDevices.getUserMedia({video: true}).then(() => document.title = 'granted', "
        "e => document.title = 'denied ' + e.name)";
    webkit_web_view_evaluate_javascript(view, ask.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
    ASSERT_TRUE(runUntil([&] { return !requests->pending().empty(); }, std::chrono::seconds(10)))
        << "the engine raised no camera request";
    EXPECT_EQ(requests->pending().front().site, "127.0.0.1");
    EXPECT_EQ(requests->pending().front().permissions, std::set<SitePermission>{SitePermission::camera});

    requests->answer(requests->pending().front().id, PermissionDecision::allow);
    ASSERT_TRUE(runUntil([&] { return events.titles.size() && events.titles.back() != "camera"; }));
    EXPECT_EQ(events.titles.back(), "granted");

    // The answer is stored for the site: the next request is granted without a prompt.
    webkit_web_view_evaluate_javascript(view, "document.title = 'again'", -1, nullptr, nullptr, nullptr, nullptr,
                                        nullptr);
    ASSERT_TRUE(runUntil([&] { return events.titles.back() == "again"; }));
    webkit_web_view_evaluate_javascript(view, ask.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
    ASSERT_TRUE(runUntil([&] { return events.titles.back() != "again"; }));
    EXPECT_EQ(events.titles.back(), "granted");
    EXPECT_TRUE(requests->pending().empty());
}

TEST_F(WebViewCacheTest, AnAttachmentLandsOnDiskMarkedWithItsOrigin) {
    LocalServer server(std::map<std::string, Resource>{
        {"/", {"<html><body><a href=/report>report</a></body></html>"}},
        {"/report", {"the report", "text/plain", {{"Content-Disposition", "Attachment; filename=\"report.txt\""}}}}});
    const UUID id = browser->openTab(*URL::parse(server.url("/")));
    WebKitWebView* view = show(*browser->tab(id));
    ASSERT_TRUE(runUntil([&] { return !events.finished.empty(); }));

    webkit_web_view_evaluate_javascript(view, "document.querySelector('a').click()", -1, nullptr, nullptr, nullptr,
                                        nullptr, nullptr);
    ASSERT_TRUE(runUntil(
        [&] { return !downloads->list().empty() && downloads->list().front().state != Download::State::downloading; }));
    const Download done = downloads->list().front();
    EXPECT_EQ(done.state, Download::State::finished);
    EXPECT_EQ(done.sourceURL, URL::parse(server.url("/report")));
    const std::filesystem::path path = *filePath(done.fileURL);
    EXPECT_EQ(path, folder / "Downloads" / "report.txt");
    std::stringstream content;
    content << std::ifstream(path).rdbuf();
    EXPECT_EQ(content.str(), "the report");
    char origin[256] = {};
    ssize_t size = getxattr(path.c_str(), "user.xdg.origin.url", origin, sizeof origin - 1);
    ASSERT_GT(size, 0) << "no origin attribute";
    EXPECT_EQ(std::string(origin, size), server.url("/report"));
    EXPECT_EQ(events.committed.size(), 1u) << "the attachment is no visit";
    EXPECT_TRUE(browser->tab(id)) << "a tab that showed a page stays";
}

}  // namespace
}  // namespace korvalin::guitest
