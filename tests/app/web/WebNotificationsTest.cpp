/*
 * Checks how messages from a web page become notifications, using a fake notification center that
 * records them. The tests send JSON through WebNotifications::receive with the tab, its site and
 * the host the message came from, then compare the reply and the center's lists. Whether something
 * may be posted depends on the decision stored for the site; a permission request without a stored
 * decision waits in SitePermissionRequests until it is settled there. The last test goes the other
 * way, from a notification's userInfo back to the tab that a click leads to.
 */
#include <gtest/gtest.h>

#include "support/FakeNotificationCenter.h"
#include "support/StoreFixture.h"
#include "web/SitePermissionRequests.h"
#include "web/WebNotifications.h"

using namespace korvalin;
using namespace korvalin::storetest;
using nlohmann::json;

namespace {

// The fixture's tab is open at this site, and receive gets it as the tab's site in every call.
// Only the host inside the payload changes, to stand for a frame or popup.
const std::string site = "chat.example";

class WebNotificationsTest : public StoreTest {
protected:
    WebNotificationsTest() {
        // open() comes first, because the lines after it use the browser.
        open();
        requests = std::make_unique<SitePermissionRequests>(*browser);
        bridge = std::make_unique<WebNotifications>(*browser, *requests, &center);
        tab = browser->openTab(url("https://" + site + "/room"));
    }

    // Sends a message from the page at `host` and answers what it was told.
    json send(json message, const std::string& host = site) {
        // The callback below writes to this local, so send suits only messages that are answered
        // before receive returns. A request that waits for the user has to call receive itself.
        std::optional<json> reply;
        bridge->receive(tab, site, {{"host", host}, {"message", message}}, [&](json value) {
            EXPECT_FALSE(reply) << "a message was answered twice";
            reply = std::move(value);
        });
        EXPECT_TRUE(reply.has_value()) << "no answer";
        // After a missing answer the test goes on with a text that equals none of the expected
        // replies.
        return reply.value_or(json("unanswered"));
    }
    void allow(const std::string& at = site) {
        browser->setSitePermissionsForSite(PermissionDecision::allow, {SitePermission::notifications}, at,
                                           browser->profileOfTab(tab)->id);
    }
    // delivered() holds what is still on show, after replacements and withdrawals, while posted()
    // also keeps requests that were replaced since.
    std::vector<std::string> shown() const {
        std::vector<std::string> identifiers;
        for (const NotificationRequest& request : center.delivered()) identifiers.push_back(request.identifier);
        return identifiers;
    }

    // Members are destroyed in reverse order, so the bridge goes before the requests and the
    // center it was given.
    FakeNotificationCenter center;
    std::unique_ptr<SitePermissionRequests> requests;
    std::unique_ptr<WebNotifications> bridge;
    UUID tab;
};

TEST_F(WebNotificationsTest, APageNotificationIsKnownByItsSiteAndTagOrID) {
    allow();
    // Four messages leave three notifications. IDs 1 and 2 share the tag "chat" and so one
    // identifier, where the later one replaces the earlier; without a tag the page's ID names the
    // notification.
    EXPECT_EQ(send({{"type", "show"}, {"id", "1"}, {"title", "Hi"}, {"body", "Hello"}, {"tag", "chat"}}), nullptr);
    EXPECT_EQ(send({{"type", "show"}, {"id", "2"}, {"title", "Hi"}, {"tag", "chat"}, {"silent", true}}), nullptr);
    send({{"type", "show"}, {"id", "3"}});
    // A page's "id" that looks like another kind of notification stays within its site.
    send({{"type", "show"}, {"id", "reminder 5B0C6A0E-8C1B-4B52-9E44-5D0B1F35B0AA"}});
    EXPECT_EQ(shown(), (std::vector<std::string>{"page chat.example tag chat", "page chat.example id 3",
                                                 "page chat.example id reminder 5B0C6A0E-8C1B-4B52-9E44-5D0B1F35B0AA"}));
    // The replacement shows in the content: message 2 had no body, so only the site is left, and
    // its ID took the place of "1" in userInfo.
    const NotificationRequest tagged = center.delivered()[0];
    EXPECT_EQ(tagged.title, "Hi");
    EXPECT_EQ(tagged.body, "chat.example");
    EXPECT_EQ(tagged.userInfo, (std::map<std::string, std::string>{{"tabID", tab.string()}, {"notificationID", "2"}}));
    EXPECT_EQ(center.delivered()[1].title, "");
    // The replaced first request is still in posted(). Its body is the site, a line break and the
    // page's own text.
    EXPECT_EQ(center.posted()[0].body, "chat.example\nHello");
}

TEST_F(WebNotificationsTest, NothingIsPostedWithoutAnAllowOrFromAnotherDocument) {
    send({{"type", "show"}, {"id", "1"}});
    browser->setSitePermissionsForSite(PermissionDecision::block, {SitePermission::notifications}, site,
                                       browser->profileOfTab(tab)->id);
    send({{"type", "show"}, {"id", "2"}});
    // With the other site allowed, a missing permission cannot be why its message posts nothing;
    // the host differing from the tab's site is what is left.
    allow("other.example");
    // A frame or popup of another site has no answer and posts nothing.
    EXPECT_EQ(send({{"type", "show"}, {"id", "3"}}, "other.example"), nullptr);
    // An array, an object without a type and a type that is a number: each is still answered, with
    // null.
    const json malformed[] = {json::array(), json{{"id", "4"}}, json{{"type", 7}}};
    for (const json& message : malformed) EXPECT_EQ(send(message), nullptr);
    EXPECT_TRUE(center.posted().empty());
}

TEST_F(WebNotificationsTest, ClosingWithdrawsOnlyTheSendersSiteNotification) {
    allow();
    // The tag names this notification, yet the close message below carries only the ID. An
    // identifier built from that ID would not find it.
    send({{"type", "show"}, {"id", "1"}, {"tag", "t"}});
    // Another site's notification with the same page ID.
    center.post({"page other.example id 1", "", "", {{"tabID", tab.string()}, {"notificationID", "1"}}, std::nullopt});
    EXPECT_EQ(send({{"type", "close"}, {"id", "1"}}), nullptr);
    EXPECT_EQ(shown(), std::vector<std::string>{"page other.example id 1"});
}

TEST_F(WebNotificationsTest, RequestsAreDecidedByTheBrokerAndAStoredDecisionNeedsNoPrompt) {
    // send() would fail here, since no decision is stored and the answer comes only once the
    // pending request is dismissed.
    std::optional<json> answer;
    bridge->receive(tab, site, {{"host", site}, {"message", {{"type", "request"}}}},
                    [&](json value) { answer = std::move(value); });
    ASSERT_EQ(requests->pending().size(), 1u);
    requests->dismiss(requests->pending().front().id);
    EXPECT_EQ(answer, json("default"));
    allow();
    // The stored decision now answers within the call, which send() requires.
    EXPECT_EQ(send({{"type", "request"}}), json("granted"));
    browser->setSitePermissionsForSite(PermissionDecision::block, {SitePermission::notifications}, site,
                                       browser->profileOfTab(tab)->id);
    EXPECT_EQ(send({{"type", "request"}}), json("denied"));
}

TEST(NotificationClicks, LeadToTheTabOfAReminderOrOfAPageNotification) {
    const UUID tab = UUID::random();
    // A "reminderTabID" is enough by itself and gives no notification ID. A "tabID" needs a
    // "notificationID" beside it and must be a valid UUID, which "tab" is not.
    const struct {
        std::map<std::string, std::string> userInfo;
        std::optional<NotificationClick> click;
    } cases[] = {
        // A reminder carries no "tabID".
        {{{"reminderTabID", tab.string()}}, NotificationClick{tab, std::nullopt}},
        {{{"tabID", tab.string()}, {"notificationID", "n1"}}, NotificationClick{tab, "n1"}},
        {{{"tabID", tab.string()}}, std::nullopt},
        {{{"tabID", "tab"}, {"notificationID", "n1"}}, std::nullopt},
        {{}, std::nullopt},
    };
    // The other fields are the same filler in every case, so the result hangs on userInfo alone.
    for (const auto& each : cases)
        EXPECT_EQ(WebNotifications::clickOf({"x", "", "", each.userInfo, std::nullopt}), each.click);
}

}  // namespace
