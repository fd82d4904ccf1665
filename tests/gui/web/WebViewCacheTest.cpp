#include <gtest/gtest.h>

#include "core/store/StoreFixture.h"
#include "gui/LocalServer.h"
#include "gui/MainLoop.h"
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
        cache = std::make_unique<WebViewCache>(
            *browser, events, [this](WebKitDownload* download) { downloads.push_back(download); }, *requests,
            AppPaths::under(folder / "App"));
        window = gtk_window_new();
        gtk_window_present(GTK_WINDOW(window));
    }
    ~WebViewCacheTest() override {
        cache.reset();
        gtk_window_destroy(GTK_WINDOW(window));
        requests.reset();
    }

    WebKitWebView* show(const Tab& tab) {
        GObjectRef<WebKitWebView> view = cache->webView(tab);
        gtk_window_set_child(GTK_WINDOW(window), GTK_WIDGET(view.get()));
        return view.get();
    }

    RecordedEvents events;
    std::vector<WebKitDownload*> downloads;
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

}  // namespace
}  // namespace korvalin::guitest
