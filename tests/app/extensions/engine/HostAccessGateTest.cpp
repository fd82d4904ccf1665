/*
 * Drives the gate that decides whether an extension may reach a tab's page: at once from patterns
 * already granted, by asking for those merely requested, or through a click on the tab. The
 * fixture stands in for the host: it records each question and keeps its answer callback, so a
 * test chooses when, or whether, the answer comes. Granted patterns live in the context, not in
 * the gate.
 */
#include <gmock/gmock.h>

#include "app/extensions/FakeGrants.h"
#include "extensions/HostAccess.h"
#include "extensions/engine/HostAccessGate.h"

namespace korvalin::apptest {
namespace {

using Permission = Extension::Permission;
using State = engine::PermissionState;

class Tab : public engine::Tab {
public:
    std::shared_ptr<engine::Window> window(const engine::Context&) const override { return nullptr; }
    WebKitWebView* webView(const engine::Context&) const override { return nullptr; }
    std::optional<std::string> url(const engine::Context&) const override { return std::nullopt; }
    std::optional<std::string> title(const engine::Context&) const override { return std::nullopt; }
    bool isLoadingComplete(const engine::Context&) const override { return true; }
    bool isSelected(const engine::Context&) const override { return true; }
};

// An extension granted https://a.test/* that requests *://*.b.test/* too.
class HostAccessGateTest : public testing::Test {
protected:
    HostAccessGateTest() : context(nullptr, UUID::random(), "unique") {
        context.setPermissionStatus(Permission::sites("https://a.test/*"), State::grantedExplicitly);
    }
    // Replaces any earlier gate while the context, and so the patterns granted in it, stays.
    HostAccessGate& gate(bool activeTab) {
        made = std::make_unique<HostAccessGate>(
            context, HostAccessGate::Host{
                         [this](std::string_view url) {
                             // Reads the context's patterns afresh on each call, so a grant made
                             // by an answer counts for the very next request.
                             return hostAccess(url, grantedPatterns(context), {}) == HostAccess::granted;
                         },
                         {*MatchPattern::parse("https://a.test/*"), *MatchPattern::parse("*://*.b.test/*")},
                         activeTab,
                         [this](const std::string& url, const std::shared_ptr<engine::Tab>&, auto answer) {
                             asked.push_back(url);
                             answers.push_back(std::move(answer));
                         },
                         [this] { ++grants; }});
        return *made;
    }
    // For requests decided before requestAccess returns: the callback writes to a local that is
    // gone by the time a stored answer would run. Tests that answer later keep their own outcome.
    std::optional<bool> request(const std::string& url) {
        std::optional<bool> outcome;
        made->requestAccess(tab, url, [&outcome](bool granted) { outcome = granted; });
        return outcome;
    }

    // Declared before the gate so that it is destroyed after it, as the gate's callbacks read it.
    FakeContext context;
    std::shared_ptr<Tab> tab = std::make_shared<Tab>();
    std::unique_ptr<HostAccessGate> made;
    std::vector<std::string> asked;
    std::vector<std::function<void(bool)>> answers;
    int grants = 0;
};

TEST_F(HostAccessGateTest, GrantedPagesAreReachedRequestedOnesAskedAndOthersRefused) {
    gate(false);
    EXPECT_EQ(request("https://a.test/page"), true);
    // Matches neither the granted nor the requested patterns, so it is refused without a question.
    EXPECT_EQ(request("https://elsewhere.test/"), false);
    EXPECT_EQ(request("about:blank"), false);
    EXPECT_TRUE(asked.empty());

    // Asked, and until answered nothing is decided.
    std::optional<bool> outcome;
    made->requestAccess(tab, "http://www.b.test:8080/x?y", [&](bool granted) { outcome = granted; });
    EXPECT_THAT(asked, testing::ElementsAre("http://www.b.test:8080/x?y"));
    EXPECT_FALSE(outcome);
    answers[0](false);
    EXPECT_EQ(outcome, false);
    EXPECT_EQ(grants, 0);

    made->requestAccess(tab, "http://www.b.test:8080/x?y", [&](bool granted) { outcome = granted; });
    answers[1](true);
    EXPECT_EQ(outcome, true);
    EXPECT_EQ(grants, 1);
    // The whole host is granted, whatever the scheme and port.
    EXPECT_EQ(context.permissionStatus(Permission::sites("*://www.b.test/*")), State::grantedExplicitly);
    // The question was about http on port 8080, yet https on the default port now passes, and the
    // count of questions stays at 2.
    EXPECT_EQ(request("https://www.b.test/other"), true);
    EXPECT_EQ(asked.size(), 2u);
}

TEST_F(HostAccessGateTest, AClickGivesTheTabsOriginUntilItCommitsAnother) {
    gate(true);
    made->grantTab(tab, "https://c.test:8443/start");
    EXPECT_EQ(grants, 1);
    EXPECT_TRUE(made->mayAccess(*tab, "https://c.test:8443/other?q"));
    // No port means 443 for https, which is another origin than port 8443.
    EXPECT_FALSE(made->mayAccess(*tab, "https://c.test/other"));
    // The same address in a different tab object is refused, since a click's grant belongs to its
    // tab.
    EXPECT_FALSE(made->mayAccess(Tab(), "https://c.test:8443/start"));
    made->didCommit(*tab, "https://c.test:8443/next");
    EXPECT_TRUE(made->mayAccess(*tab, "https://c.test:8443/next"));
    // Leaving for d.test ends the grant, and coming back to c.test does not revive it, while the
    // commit within c.test above kept it.
    made->didCommit(*tab, "https://d.test/");
    made->didCommit(*tab, "https://c.test:8443/back");
    EXPECT_FALSE(made->mayAccess(*tab, "https://c.test:8443/back"));

    // Without "activeTab" in the manifest a click gives nothing.
    gate(false);
    made->grantTab(tab, "https://c.test:8443/start");
    EXPECT_FALSE(made->mayAccess(*tab, "https://c.test:8443/start"));
}

TEST_F(HostAccessGateTest, AnAnswerAfterTheGateWentIsDropped) {
    gate(false);
    std::optional<bool> outcome;
    made->requestAccess(tab, "https://www.b.test/", [&](bool granted) { outcome = granted; });
    // The stored answer outlives the gate. Calling it must neither run the requester's callback
    // nor grant the pattern in the context, which is still there.
    made.reset();
    answers[0](true);
    EXPECT_FALSE(outcome);
    EXPECT_EQ(context.permissionStatus(Permission::sites("*://www.b.test/*")), State::unknown);
}

}  // namespace
}  // namespace korvalin::apptest
