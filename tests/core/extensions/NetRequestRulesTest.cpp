#include "extensions/NetRequestRules.h"

#include <gtest/gtest.h>

namespace korvalin {
namespace {

using Json = nlohmann::json;
constexpr const char* base = "webkit-extension://abc/";
constexpr const char* host = "^[^:]+://+([^/:]*\\.)?";

Json entry(Json trigger, const char* type) { return {{"trigger", trigger}, {"action", {{"type", type}}}}; }

// The types without a list: everything but the top document, i.e. the others plus child documents.
Json subresources(Json trigger) {
    Json t = trigger;
    t["resource-type"] = {"csp-report", "fetch", "font", "image", "media", "other", "ping", "script", "style-sheet", "websocket"};
    return t;
}

TEST(NetRequestRulesTest, TranslatesRulesIntoContentBlockerEntries) {
    struct Case {
        const char* name;
        Json rule;
        Json entries;
    };
    const std::string domain = std::string(host) + "ads\\.example\\.com[^a-zA-Z0-9_.%-]";
    const Case cases[] = {
        {"domain anchor and separator, one type",
         {{"id", 1}, {"action", {{"type", "block"}}}, {"condition", {{"urlFilter", "||ads.example.com^"}, {"resourceTypes", {"image"}}}}},
         {entry({{"url-filter", domain}, {"resource-type", {"image"}}}, "block")}},
        {"wildcards, anchors, escapes, case",
         {{"id", 2},
          {"action", {{"type", "block"}}},
          {"condition", {{"urlFilter", "|https://a.com/*?x=(1)|"}, {"isUrlFilterCaseSensitive", true}, {"resourceTypes", {"script"}}}}},
         {entry({{"url-filter", "^https:\\/\\/a\\.com\\/.*\\?x=\\(1\\)$"}, {"url-filter-is-case-sensitive", true}, {"resource-type", {"script"}}},
                "block")}},
        {"top document only: a load context",
         {{"id", 3}, {"action", {{"type", "upgradeScheme"}}}, {"condition", {{"requestDomains", {"A.com"}}, {"resourceTypes", {"main_frame"}}}}},
         {entry({{"url-filter", std::string(host) + "a\\.com[/:?#]"}, {"resource-type", {"document"}}, {"load-context", {"top-frame"}}},
                "make-https")}},
        {"no type list: all but the top document, split by context",
         {{"id", 4}, {"action", {{"type", "block"}}}, {"condition", {{"urlFilter", "track"}, {"domainType", "thirdParty"}, {"initiatorDomains", {"news.org"}}}}},
         {entry(subresources({{"url-filter", "track"}, {"load-type", {"third-party"}}, {"if-domain", {"*news.org"}}}), "block"),
          entry({{"url-filter", "track"}, {"resource-type", {"document"}}, {"load-type", {"third-party"}}, {"load-context", {"child-frame"}}, {"if-domain", {"*news.org"}}},
                "block")}},
        {"old domains name, excluded initiators",
         {{"id", 5}, {"action", {{"type", "block"}}}, {"condition", {{"regexFilter", "^https?://[a-z]+\\.cdn/x"}, {"excludedDomains", {"b.org"}}, {"resourceTypes", {"main_frame", "sub_frame", "font"}}}}},
         {entry({{"url-filter", "^https?://[a-z]+\\.cdn/x"}, {"resource-type", {"document", "font"}}, {"unless-domain", {"*b.org"}}}, "block")}},
        {"one entry per request domain and method",
         {{"id", 6}, {"action", {{"type", "block"}}}, {"condition", {{"urlFilter", "ad"}, {"requestDomains", {"x.com", "y.com"}}, {"requestMethods", {"post"}}, {"resourceTypes", {"ping"}}}}},
         {entry({{"url-filter", std::string(host) + "x\\.com[/:?#].*ad"}, {"resource-type", {"ping"}}, {"request-method", "post"}}, "block"),
          entry({{"url-filter", std::string(host) + "y\\.com[/:?#].*ad"}, {"resource-type", {"ping"}}, {"request-method", "post"}}, "block")}},
        {"excluded request domains become exceptions after the rule",
         {{"id", 7}, {"action", {{"type", "block"}}}, {"condition", {{"excludedRequestDomains", {"good.com"}}, {"resourceTypes", {"image"}}}}},
         {entry({{"url-filter", ".*"}, {"resource-type", {"image"}}}, "block"),
          entry({{"url-filter", std::string(host) + "good\\.com[/:?#]"}, {"resource-type", {"image"}}}, "ignore-previous-rules")}},
        {"allowAllRequests: everything under a matching top document",
         {{"id", 8}, {"action", {{"type", "allowAllRequests"}}}, {"condition", {{"urlFilter", "||trusted.org"}, {"resourceTypes", {"main_frame"}}}}},
         {entry({{"url-filter", ".*"}, {"if-top-url", {std::string(host) + "trusted\\.org"}}}, "ignore-previous-rules")}},
    };
    for (const auto& c : cases) {
        auto translation = NetRequestRules::translate(Json::array({c.rule}), base);
        EXPECT_TRUE(translation.refused.empty()) << c.name << ": " << (translation.refused.empty() ? "" : translation.refused[0].reason);
        EXPECT_EQ(translation.filters, c.entries) << c.name << "\n" << translation.filters.dump(1);
    }
}

TEST(NetRequestRulesTest, RefusesWhatItCannotSayAndWhatIsInvalid) {
    struct Case {
        Json rule;
        const char* reason;  // a part of the reason
    };
    auto rule = [](Json condition, Json action = {{"type", "block"}}) {
        return Json{{"id", 1}, {"action", action}, {"condition", condition}};
    };
    const Case cases[] = {
        {rule({{"regexFilter", "a|b"}}), "alternatives"},
        {rule({{"regexFilter", "\\d+"}}), "\\d"},
        {rule({{"regexFilter", "ab{2}"}}), "counted"},
        {rule({{"regexFilter", "a$b"}}), "$ only"},
        {rule({{"regexFilter", "(?:a)"}}), "group"},
        {rule({{"tabIds", {1}}}), "tabIds"},
        {rule({{"responseHeaders", Json::array()}}), "responseHeaders"},
        {rule({{"urlFilter", "a"}}, {{"type", "modifyHeaders"}, {"requestHeaders", Json::array()}}), "headers"},
        {rule({{"urlFilter", "||x"}, {"requestDomains", {"a.com"}}}), "anchored"},
        {rule({{"resourceTypes", {"main_frame"}}, {"initiatorDomains", {"a"}}}, {{"type", "allowAllRequests"}}), "domain conditions"},
        {rule({{"excludedRequestDomains", {"a.com"}}}, {{"type", "allow"}}), "excludedRequestDomains"},
        {rule({{"resourceTypes", {"image"}}}, {{"type", "allowAllRequests"}}), "main_frame or sub_frame"},
        {rule({{"urlFilter", "a"}, {"regexFilter", "a"}}), "both urlFilter and regexFilter"},
        {rule({{"urlFilter", "||*x"}}), "||*"},
        {rule({{"urlFilter", "caf\u00e9"}}), "non-ASCII"},
        {rule({{"requestDomains", Json::array()}}), "requestDomains"},
        {rule(Json::object(), {{"type", "redirect"}}), "redirect"},
        {rule({{"urlFilter", "a"}}, {{"type", "redirect"}, {"redirect", {{"url", "https://b/"}}}}), "does not redirect"},
        {rule(Json::object(), {{"type", "explode"}}), "action type"},
        {rule({{"resourceTypes", {"hologram"}}}), "hologram"},
        {{{"id", 0}, {"action", {{"type", "block"}}}, {"condition", Json::object()}}, "id"},
    };
    for (const auto& c : cases) {
        auto translation = NetRequestRules::translate(Json::array({c.rule}), base);
        ASSERT_EQ(translation.refused.size(), 1u) << c.rule.dump();
        EXPECT_NE(translation.refused[0].reason.find(c.reason), std::string::npos)
            << c.rule.dump() << " → " << translation.refused[0].reason;
        EXPECT_TRUE(translation.filters.empty()) << c.rule.dump();
    }
}

TEST(NetRequestRulesTest, OrdersByPriorityAndActionSoTheStrongestMatchWins) {
    auto rule = [](int id, int priority, Json action, const char* filter) {
        return Json{{"id", id}, {"priority", priority}, {"action", action}, {"condition", {{"urlFilter", filter}, {"resourceTypes", {"image"}}}}};
    };
    Json rules = {
        rule(1, 2, {{"type", "allow"}}, "a"),
        rule(2, 1, {{"type", "block"}}, "b"),
        rule(3, 3, {{"type", "upgradeScheme"}}, "c"),
        rule(4, 2, {{"type", "block"}}, "d"),
        rule(4, 2, {{"type", "block"}}, "repeat"),
    };
    auto translation = NetRequestRules::translate(rules, base);
    std::vector<std::string> order;
    for (const auto& filter : translation.filters)
        order.push_back(filter["trigger"]["url-filter"].get<std::string>() + ":" + filter["action"]["type"].get<std::string>());
    // Block (1), then block before allow at 2, then an upgrade at 3 that first sets the weaker ones aside.
    EXPECT_EQ(order, (std::vector<std::string>{"b:block", "d:block", "a:ignore-previous-rules", "c:ignore-previous-rules", "c:make-https"}));
    ASSERT_EQ(translation.refused.size(), 1u);
    EXPECT_EQ(translation.refused[0].id, 4);
}

}  // namespace
}  // namespace korvalin
