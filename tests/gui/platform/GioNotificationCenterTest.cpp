#include <giomm.h>
#include <gtest/gtest.h>

#include "gui/MainLoop.h"
#include "platform/GioNotificationCenter.h"

namespace korvalin::guitest {
namespace {

TEST(GioNotificationCenter, ADelayedRequestWaitsOnItsTimerAndAnIdentifierHasOneRequest) {
    auto application = Gio::Application::create("io.korvalin.NotificationTest", Gio::Application::Flags::NON_UNIQUE);
    application->register_application();
    GioNotificationCenter center(*application);

    center.post({"later", "Later", "", {}, 0.05});
    center.post({"now", "Now", "First", {}, std::nullopt});
    center.post({"now", "Now", "Second", {}, std::nullopt});
    ASSERT_EQ(center.pending().size(), 1u);
    ASSERT_EQ(center.delivered().size(), 1u);
    EXPECT_EQ(center.delivered()[0].body, "Second");
    ASSERT_TRUE(runUntil([&] { return center.pending().empty(); }));
    EXPECT_EQ(center.request("later")->title, "Later");

    // Withdrawn before its time, a request is never shown.
    center.post({"never", "Never", "", {}, 0.05});
    center.withdraw({"never", "now"});
    EXPECT_TRUE(center.pending().empty());
    ASSERT_EQ(center.delivered().size(), 1u);
    g_usleep(100'000);
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    EXPECT_EQ(center.delivered().size(), 1u);
}

TEST(GioNotificationCenter, ABodyIsEscapedOnlyForServersThatReadMarkup) {
    EXPECT_EQ(notificationBody("a.example\n<b>Hi</b> & bye", true), "a.example\n&lt;b&gt;Hi&lt;/b&gt; &amp; bye");
    EXPECT_EQ(notificationBody("<b>Hi</b>", false), "<b>Hi</b>");
}

}  // namespace
}  // namespace korvalin::guitest
