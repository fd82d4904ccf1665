#include <gtest/gtest.h>
#include <webkit/webkit.h>

#include "gui/LocalServer.h"
#include "gui/MainLoop.h"

namespace korvalin::guitest {
namespace {

// Proves that this machine can show a page from the test server at all; the
// other window tests build on it.
TEST(WebEngine, LoadsAPageFromTheLocalServer) {
    LocalServer server(std::map<std::string, Resource>{
        {"/", {"<html><head><title>Hello</title></head><body>Hi</body></html>"}}});
    GtkWidget* window = gtk_window_new();
    auto* view = WEBKIT_WEB_VIEW(webkit_web_view_new());
    gtk_window_set_child(GTK_WINDOW(window), GTK_WIDGET(view));
    gtk_window_present(GTK_WINDOW(window));

    webkit_web_view_load_uri(view, server.url("/").c_str());
    ASSERT_TRUE(runUntil([&] {
        const char* title = webkit_web_view_get_title(view);
        return title && std::string(title) == "Hello";
    }));
    EXPECT_EQ(server.requestCount("/"), 1);
    gtk_window_destroy(GTK_WINDOW(window));
}

}  // namespace
}  // namespace korvalin::guitest
