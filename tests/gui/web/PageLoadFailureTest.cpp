// Loads that fail or never answer, and pages kept running while hidden,
// through the real engine.
#include <adwaita.h>
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <libsoup/soup.h>

#include <chrono>
#include <cstring>

#include "gui/LocalServer.h"
#include "gui/PageScript.h"
#include "gui/web/WebViewCacheFixture.h"
#include "web/SwipeGestures.h"

namespace korvalin::guitest {
namespace {

// The text of the page's element `id`; empty when there is none.
std::string elementText(WebKitWebView* view, const char* id) {
    // The ID is pasted between single quotes in the script, so it must be a plain name without
    // quotes or backslashes.
    return pageResult(view,
                      std::string("const e = document.getElementById('") + id + "'); return e ? e.textContent : '';");
}

// A port on 127.0.0.1 where nothing listens.
int closedPort() {
    // The system picks a free port, and closing the listener releases it again. Connections to it
    // are then refused at once, and LateServer can bind the same number later.
    GSocketListener* listener = g_socket_listener_new();
    guint16 port = g_socket_listener_add_any_inet_port(listener, nullptr, nullptr);
    g_socket_listener_close(listener);
    g_object_unref(listener);
    return port;
}

// A server that accepts every connection and never answers.
class SilentServer {
public:
    SilentServer() : service_(g_socket_service_new()) {
        port_ = g_socket_listener_add_any_inet_port(G_SOCKET_LISTENER(service_), nullptr, nullptr);
        g_signal_connect(
            service_, "incoming",
            G_CALLBACK(+[](GSocketService*, GSocketConnection* connection, GObject*, gpointer self) {
                // The extra reference keeps the connection open after the handler returns. Without
                // it the socket would close when the last reference went, and the client would see
                // a dropped connection instead of silence.
                static_cast<SilentServer*>(self)->held_.push_back(G_SOCKET_CONNECTION(g_object_ref(connection)));
                return TRUE;
            }),
            this);
        g_socket_service_start(service_);
    }
    ~SilentServer() {
        // Accepting stops first, so no new connection joins `held_` while the references in it are
        // being released.
        g_socket_service_stop(service_);
        g_socket_listener_close(G_SOCKET_LISTENER(service_));
        for (GSocketConnection* connection : held_) g_object_unref(connection);
        g_object_unref(service_);
    }
    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
    std::size_t connections() const { return held_.size(); }

private:
    GSocketService* service_;
    guint16 port_ = 0;
    // Each entry owns one reference, released in the destructor. The size doubles as the number of
    // connections accepted so far.
    std::vector<GSocketConnection*> held_;
};

// Answers "/typed" on a port of our choosing, once started.
class LateServer {
public:
    explicit LateServer(int port) : server_(soup_server_new(nullptr, nullptr)) {
        soup_server_add_handler(
            server_, "/typed",
            [](SoupServer*, SoupServerMessage* message, const char*, GHashTable*, gpointer) {
                const char* body = "<html><head><title>Back</title></head><body>Back up</body></html>";
                // The status has to be set by the handler, along with the body. SOUP_MEMORY_STATIC
                // makes libsoup use the text without copying it, which works because a string
                // literal lives as long as the program.
                soup_server_message_set_status(message, 200, nullptr);
                soup_server_message_set_response(message, "text/html", SOUP_MEMORY_STATIC, body, strlen(body));
            },
            nullptr, nullptr);
        GError* error = nullptr;
        // A failure to bind, such as a port already taken, is kept only as a false `listening_`.
        // The error itself is dropped, so a test must check listening() before relying on the
        // server.
        listening_ = soup_server_listen_local(server_, static_cast<guint>(port), SoupServerListenOptions{}, &error);
        g_clear_error(&error);
    }
    ~LateServer() { g_object_unref(server_); }
    bool listening() const { return listening_; }

private:
    SoupServer* server_;
    bool listening_ = false;
};

std::string backgroundColour(WebKitWebView* view) {
    // Computed colours come back in the form "rgb(r, g, b)" whatever form the style sheet uses, so
    // the tests compare them as strings.
    return pageResult(view, "return getComputedStyle(document.body).backgroundColor;");
}

// The page stands in for the one that failed: it names the address and the
// engine's reason, follows the desktop's style, and its Reload asks for the
// address again, which is no visit until it answers.
TEST_F(WebViewCacheTest, ARefusedConnectionShowsOurErrorPageWhoseReloadOpensTheAddressOnceItAnswers) {
    const int port = closedPort();
    const URL typed = *URL::parse("http://127.0.0.1:" + std::to_string(port) + "/typed?a=1&b=2");
    const UUID tab = browser->openTab(typed);
    WebKitWebView* view = show(*browser->tab(tab));

    auto text = [&](const char* id) { return elementText(view, id); };
    // A finished load alone is not enough: the Reload element must also be there, which shows that
    // the page in the view is the error page.
    ASSERT_TRUE(runUntil([&] { return pageHasLoaded(view) && !text("reload").empty(); }, std::chrono::seconds(40)))
        << pageText(view);
    EXPECT_EQ(text("heading"), "Can't Open This Page");
    EXPECT_EQ(text("address"), typed.absoluteString());
    // Leaving off the first letter lets both "Connect" and "connect" match, wherever the word
    // stands in the engine's message.
    EXPECT_NE(text("reason").find("onnect"), std::string::npos) << text("reason");
    EXPECT_EQ(text("reload"), "Reload");
    // The view and the tab both keep the typed address, query included, although the content shown
    // is the error page.
    EXPECT_EQ(std::string(webkit_web_view_get_uri(view)), typed.absoluteString());
    EXPECT_EQ(browser->tab(tab)->url, typed);
    EXPECT_FALSE(browser->loadingProgress().contains(tab));
    // Flushing comes before reading the history, so an empty result cannot just mean that a visit
    // was still waiting to be written.
    browser->flushPageWrites();
    EXPECT_TRUE(history(tab, "typed").empty()) << "a failed load is no visit";
    EXPECT_FALSE(browser->tab(tab)->faviconURL) << "nor a finished page";

    // Light, and dark as soon as the desktop asks for it.
    AdwStyleManager* style = adw_style_manager_get_default();
    EXPECT_EQ(backgroundColour(view), "rgb(250, 250, 250)");
    // No reload happens between the two colour checks, so the page already shown has to restyle
    // itself. That takes some turns of the main loop, hence the wait.
    adw_style_manager_set_color_scheme(style, ADW_COLOR_SCHEME_FORCE_DARK);
    EXPECT_TRUE(runUntil([&] { return backgroundColour(view) == "rgb(36, 36, 36)"; })) << backgroundColour(view);
    // The style manager is shared by the whole process, so a forced dark scheme would carry over
    // into later tests.
    adw_style_manager_set_color_scheme(style, ADW_COLOR_SCHEME_DEFAULT);

    // The server starts only now, on the port that refused the first load, so the same address
    // succeeds when Reload asks for it again.
    LateServer server(port);
    ASSERT_TRUE(server.listening());
    ASSERT_TRUE(clickElement(view, "#reload"));
    ASSERT_TRUE(runUntil([&] { return title(tab) == "Back"; }, std::chrono::seconds(40))) << pageText(view);
    EXPECT_EQ(browser->tab(tab)->url, typed);
    browser->flushPageWrites();
    // Exactly one visit: the failed load added none and the answered reload added one.
    EXPECT_EQ(history(tab, "typed").size(), 1u);
}

TEST_F(WebViewCacheTest, AServerThatNeverAnswersIsStoppedAfterTheTimeoutWithTheErrorPage) {
    // The cache is rebuilt with a load timeout of two seconds, so the test need not sit through a
    // longer wait.
    makeCache(nullptr, std::chrono::seconds(2));
    SilentServer server;
    const URL address = *URL::parse(server.url("/silent"));
    const UUID tab = browser->openTab(address);
    // The clock starts before the view is shown, so the time measured covers the entire load. If
    // it came to under two seconds, the error page would have come from something other than the
    // timeout.
    const auto started = std::chrono::steady_clock::now();
    WebKitWebView* view = show(*browser->tab(tab));

    // A connection shows that the request reached the server, which rules out a refused one as the
    // cause of the error page.
    ASSERT_TRUE(runUntil([&] { return server.connections() > 0; }));
    ASSERT_TRUE(
        runUntil([&] { return pageText(view).find("did not answer") != std::string::npos; }, std::chrono::seconds(60)));
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
    // The text can be found while the error page is still loading, so the end of that load is
    // awaited before the tab's state is checked.
    ASSERT_TRUE(runUntil([&] { return pageHasLoaded(view); }));
    EXPECT_EQ(browser->tab(tab)->url, address);
    EXPECT_FALSE(browser->loadingProgress().contains(tab));
    browser->flushPageWrites();
    EXPECT_TRUE(history(tab, "silent").empty());
}

bool featureEnabled(WebKitWebView* view, std::string_view identifier) {
    // The caller owns this list and must unref it. The features taken from it belong to the list,
    // so they are used only before that.
    WebKitFeatureList* features = webkit_settings_get_all_features();
    bool enabled = false;
    for (gsize i = 0; i < webkit_feature_list_get_length(features); ++i) {
        WebKitFeature* feature = webkit_feature_list_get(features, i);
        // The string_view makes this compare text, not pointers. An identifier the engine does not
        // know matches nothing and gives false, so a check for false means something only beside
        // one that finds the same feature enabled.
        if (identifier == webkit_feature_get_identifier(feature))
            enabled = webkit_settings_get_feature_enabled(webkit_web_view_get_settings(view), feature);
    }
    webkit_feature_list_unref(features);
    return enabled;
}

TEST_F(WebViewCacheTest, TabsKeptRunningAreNotThrottledWhileHiddenAndEachViewHasItsOwnSettings) {
    LocalServer server(std::map<std::string, Resource>{{"/", {"<html><body>page</body></html>"}}});
    const UUID shown = browser->openTab(*URL::parse(server.url("/")));
    const UUID kept = browser->openTab(*URL::parse(server.url("/")));
    WebKitWebView* shownView = show(*browser->tab(shown));

    // This tab has never been shown, so its view comes from the cache without being put in a
    // window.
    cache->keepRunning({*browser->tab(kept)});
    GObjectRef<WebKitWebView> keptView = cache->webView(*browser->tab(kept));
    // Settings belong to a WebKitSettings object. If both views shared one, turning throttling off
    // for the kept tab would turn it off for the shown tab too.
    ASSERT_NE(webkit_web_view_get_settings(keptView.get()), webkit_web_view_get_settings(shownView));
    for (const char* feature : {"HiddenPageDOMTimerThrottling", "HiddenPageCSSAnimationSuspension"}) {
        EXPECT_FALSE(featureEnabled(keptView.get(), feature)) << feature;
        EXPECT_TRUE(featureEnabled(shownView, feature)) << feature;
    }

    // An empty list ends the keeping, and the same view must get both throttling features back
    // without being made again.
    cache->keepRunning({});
    for (const char* feature : {"HiddenPageDOMTimerThrottling", "HiddenPageCSSAnimationSuspension"})
        EXPECT_TRUE(featureEnabled(keptView.get(), feature)) << feature;
    // Swipes only where the user can swipe: the page shown, with a touchpad standing in.
    cache->swipeGestures().assumeSwipeDevice(true);
    EXPECT_TRUE(webkit_settings_get_enable_back_forward_navigation_gestures(webkit_web_view_get_settings(shownView)));
    EXPECT_FALSE(
        webkit_settings_get_enable_back_forward_navigation_gestures(webkit_web_view_get_settings(keptView.get())));
}

}  // namespace
}  // namespace korvalin::guitest
