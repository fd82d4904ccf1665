/*
 * Checks when GioNotificationCenter moves a request from pending to delivered, and how a body's
 * text is escaped. Requests are posted to a center built on a registered Gio application; the
 * delayed ones need the main loop to run before they are delivered. The last test puts a fake
 * notification server in place to see the body that is really sent.
 */
#include <giomm.h>
#include <gtest/gtest.h>

#include "gui/MainLoop.h"
#include "platform/GioNotificationCenter.h"
#include "support/FakeNotificationServer.h"

namespace korvalin::guitest {
namespace {

TEST(GioNotificationCenter, ADelayedRequestWaitsOnItsTimerAndAnIdentifierHasOneRequest) {
    // NON_UNIQUE keeps registration from depending on another instance with the same ID.
    auto application = Gio::Application::create("io.korvalin.NotificationTest", Gio::Application::Flags::NON_UNIQUE);
    application->register_application();
    GioNotificationCenter center(*application);

    // The last field is the delay in seconds; nullopt delivers at once. So "later" is pending
    // while the second "now" replaces the first, which leaves one of each.
    center.post({"later", "Later", "", {}, 0.05});
    center.post({"now", "Now", "First", {}, std::nullopt});
    center.post({"now", "Now", "Second", {}, std::nullopt});
    ASSERT_EQ(center.pending().size(), 1u);
    ASSERT_EQ(center.delivered().size(), 1u);
    EXPECT_EQ(center.delivered()[0].body, "Second");
    ASSERT_TRUE(runUntil([&] { return center.pending().empty(); }));
    EXPECT_EQ(center.request("later")->title, "Later");

    // Withdrawn before its time, a request is never shown: not even once one due after it is.
    center.post({"never", "Never", "", {}, 0.05});
    center.withdraw({"never", "now"});
    EXPECT_TRUE(center.pending().empty());
    ASSERT_EQ(center.delivered().size(), 1u);
    // Due after 0.1 seconds, later than the 0.05 of "never". Once it has been delivered, "never"
    // would have been too, and the count would be 3 instead of 2.
    center.post({"after", "After", "", {}, 0.1});
    ASSERT_TRUE(runUntil([&] { return center.pending().empty(); }));
    ASSERT_EQ(center.delivered().size(), 2u);
    EXPECT_EQ(center.delivered()[1].identifier, "after");
}

TEST(GioNotificationCenter, ABodyIsEscapedOnlyForServersThatReadMarkup) {
    EXPECT_EQ(notificationBody("a.example\n<b>Hi</b> & bye", true), "a.example\n&lt;b&gt;Hi&lt;/b&gt; &amp; bye");
    EXPECT_EQ(notificationBody("<b>Hi</b>", false), "<b>Hi</b>");
}

// The server says whether it reads markup; text is escaped only for one that does.
TEST(GioNotificationCenter, ABodyIsEscapedOnlyWhereTheServerSaysItReadsMarkup) {
    auto application = Gio::Application::create("io.korvalin.NotificationMarkupTest", Gio::Application::Flags::NON_UNIQUE);
    application->register_application();
    for (const auto& [capabilities, shown] : std::vector<std::pair<std::vector<std::string>, std::string>>{
             {{"body", "actions"}, "Mail <a@b.example> & more"},
             {{"body", "body-markup"}, "Mail &lt;a@b.example&gt; &amp; more"},
         }) {
        // A new server and center for each row, the server first, so that the center meets that
        // row's capabilities.
        FakeNotificationServer server(capabilities);
        GioNotificationCenter center(*application);
        center.post({"mail", "Mail", "Mail <a@b.example> & more", {}, std::nullopt});
        ASSERT_TRUE(runUntil([&] { return !server.bodies().empty(); })) << capabilities.back();
        EXPECT_EQ(server.bodies().at(0), shown) << capabilities.back();
    }
}

}  // namespace
}  // namespace korvalin::guitest
