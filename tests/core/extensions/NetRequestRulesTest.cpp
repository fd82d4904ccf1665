#include "extensions/NetRequestRules.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <regex>

namespace korvalin {
namespace {

using Json = nlohmann::json;
constexpr const char* base = "webkit-extension://abc/";
constexpr const char* host = "^[^:]+://+([^/?#@]*@)?([^/:?#@]*\\.)?";

Json entry(Json trigger, const char* type) { return {{"trigger", trigger}, {"action", {{"type", type}}}}; }

// The types without a list: everything but the top document, i.e. the others plus child documents.
Json subresources(Json trigger) {
    Json t = trigger;
    t["resource-type"] = {"csp-report", "fetch", "font", "image", "media", "other", "ping", "script", "style-sheet", "websocket"};
    return t;
}

// What the engine does with content-blocker lists, as far as the translation uses
// them: in each list the matching entries apply in order, one that sets aside
// drops what came before it in that list, and a request is blocked when any list
// blocks it.
struct Request {
    std::string url;
    std::string type = "image";  // a content-blocker resource type
    std::string top = "https://site.example/";
    std::string method = "GET";
    std::string context = "";  // a document's "top-frame" or "child-frame"
};

std::string hostOf(const std::string& url) {
    std::smatch match;
    static const std::regex pattern("^[^:]+://+(?:[^/?#@]*@)?([^/:?#]*)");
    return std::regex_search(url, match, pattern) ? match[1].str() : "";
}

bool inDomains(const Json& list, const std::string& host) {
    for (const auto& item : list) {
        auto domain = item.get<std::string>();
        if (domain.starts_with("*")) {
            domain = domain.substr(1);
            if (host == domain || host.ends_with("." + domain)) return true;
        } else if (host == domain) {
            return true;
        }
    }
    return false;
}

std::string siteOf(const std::string& host) {
    auto last = host.rfind('.');
    auto before = last == std::string::npos || last == 0 ? std::string::npos : host.rfind('.', last - 1);
    return before == std::string::npos ? host : host.substr(before + 1);
}

bool search(const std::string& text, const std::string& expression, bool caseSensitive) {
    static std::map<std::pair<std::string, bool>, std::regex> compiled;
    auto found = compiled.find({expression, caseSensitive});
    if (found == compiled.end()) {
        auto flags = std::regex::ECMAScript | (caseSensitive ? std::regex::flag_type() : std::regex::icase);
        found = compiled.emplace(std::pair(expression, caseSensitive), std::regex(expression, flags)).first;
    }
    return std::regex_search(text, found->second);
}

bool matches(const Json& t, const Request& r) {
    if (!search(r.url, t["url-filter"], t.value("url-filter-is-case-sensitive", false))) return false;
    if (t.contains("resource-type") && !std::ranges::count(t["resource-type"], Json(r.type))) return false;
    if (t.contains("load-context") && !std::ranges::count(t["load-context"], Json(r.context))) return false;
    if (t.contains("request-method") && t["request-method"] != Json(std::string(1, r.method[0] | 0x20) + r.method.substr(1)))
        return false;
    if (t.contains("load-type")) {
        bool third = siteOf(hostOf(r.url)) != siteOf(hostOf(r.top));
        if (t["load-type"][0] != (third ? "third-party" : "first-party")) return false;
    }
    if (t.contains("if-domain") && !inDomains(t["if-domain"], hostOf(r.top))) return false;
    if (t.contains("unless-domain") && inDomains(t["unless-domain"], hostOf(r.top))) return false;
    for (const char* key : {"if-top-url", "if-frame-url"})
        if (t.contains(key) && !search(r.top, t[key][0], false)) return false;
    return true;
}

// "block", "upgrade" or "load".
std::string verdict(const NetRequestRules::Translation& translation, const Request& request) {
    bool blocked = false, upgraded = false;
    for (const auto& filter : translation.filters) {
        bool block = false, upgrade = false;
        for (const auto& entry : filter) {
            if (!matches(entry["trigger"], request)) continue;
            auto type = entry["action"]["type"];
            if (type == "ignore-previous-rules") block = upgrade = false;
            if (type == "block") block = true;
            if (type == "make-https") upgrade = true;
        }
        blocked = blocked || block;
        upgraded = upgraded || upgrade;
    }
    return blocked ? "block" : upgraded ? "upgrade" : "load";
}

Json blockRule(int id, Json condition, int priority = 1, const char* type = "block") {
    return {{"id", id}, {"priority", priority}, {"action", {{"type", type}}}, {"condition", condition}};
}

TEST(NetRequestRulesTest, BlocksWhatTheRulesMeanAndNoLess) {
    struct Case {
        const char* name;
        Json rules;
        Request request;
        const char* expected;
    };
    Json trackerAndAds = {blockRule(1, {{"urlFilter", "||tracker.com"}}),
                          blockRule(2, {{"urlFilter", "ads"}, {"excludedRequestDomains", {"tracker.com"}}})};
    Json initiatorException = {blockRule(1, {{"urlFilter", "||cdn.example"}}),
                               blockRule(2, {{"urlFilter", "ads"}, {"initiatorDomains", {"a.com"}}, {"excludedInitiatorDomains", {"x.a.com"}}})};
    Json allowAllByMethod = {blockRule(1, {{"urlFilter", "||ads.example"}}),
                             blockRule(2, {{"requestDomains", {"trusted.example"}}, {"resourceTypes", {"main_frame"}}, {"requestMethods", {"post"}}},
                                       2, "allowAllRequests")};
    Json allowAllByParty = {blockRule(1, {{"urlFilter", "||ads.example"}}),
                            blockRule(2, {{"urlFilter", "||trusted.example"}, {"resourceTypes", {"main_frame"}}, {"domainType", "firstParty"}},
                                      2, "allowAllRequests")};
    Json allowAll = {blockRule(1, {{"urlFilter", "||ads.example"}}),
                     blockRule(2, {{"urlFilter", "||trusted.example"}, {"resourceTypes", {"main_frame"}}}, 2, "allowAllRequests")};
    Json separatorAtEnd = {blockRule(1, {{"urlFilter", "||example.com/x^"}})};
    Json separatorAtAnchoredEnd = {blockRule(1, {{"urlFilter", "/x^|"}})};
    Json domainAnchor = {blockRule(1, {{"urlFilter", "||ads.example^"}})};
    Json badRegexes = {blockRule(1, {{"regexFilter", "a(b"}}), blockRule(2, {{"regexFilter", "(("}}),
                       blockRule(3, {{"regexFilter", "a**"}}), blockRule(4, {{"regexFilter", "bad[0-9]+$"}})};
    Json upgradeOverBlock = {blockRule(1, {{"urlFilter", "||shop.example"}}),
                             blockRule(2, {{"requestDomains", {"shop.example"}}}, 2, "upgradeScheme")};
    const Case cases[] = {
        {"an earlier block stays where a later rule's request exception applies", trackerAndAds, {"https://tracker.com/ads.png"}, "block"},
        {"the later rule still blocks elsewhere", trackerAndAds, {"https://other.example/ads.png"}, "block"},
        {"the request exception holds for its own rule", {trackerAndAds[1]}, {"https://tracker.com/ads.png"}, "load"},
        {"an earlier block stays where a later rule's initiator exception applies", initiatorException,
         {"https://cdn.example/ads.js", "script", "https://x.a.com/"}, "block"},
        {"the initiator exception holds for its own rule", initiatorException, {"https://other.example/ads.js", "script", "https://x.a.com/"}, "load"},
        {"the rule applies under the included initiator", initiatorException, {"https://other.example/ads.js", "script", "https://a.com/"}, "block"},
        {"allowAllRequests for a method the engine cannot see allows nothing", allowAllByMethod,
         {"https://ads.example/a.js", "script", "https://trusted.example/"}, "block"},
        {"allowAllRequests for a party the engine cannot see allows nothing", allowAllByParty,
         {"https://ads.example/a.js", "script", "https://trusted.example/"}, "block"},
        {"allowAllRequests allows under its frame", allowAll, {"https://ads.example/a.js", "script", "https://trusted.example/"}, "load"},
        {"a last separator matches the end", separatorAtEnd, {"https://example.com/x"}, "block"},
        {"a last separator matches a separator", separatorAtEnd, {"https://example.com/x?y=1"}, "block"},
        {"a last separator is no letter", separatorAtEnd, {"https://example.com/xy"}, "load"},
        {"a last separator before the end anchor matches the end", separatorAtAnchoredEnd, {"https://example.com/x"}, "block"},
        {"a last separator before the end anchor ends the address", separatorAtAnchoredEnd, {"https://example.com/x/y"}, "load"},
        {"the domain anchor after user info", domainAnchor, {"https://u@ads.example/"}, "block"},
        {"the domain anchor after user and password", domainAnchor, {"https://u:p@ads.example/a"}, "block"},
        {"the domain anchor below the domain", domainAnchor, {"https://cdn.ads.example/a"}, "block"},
        {"the domain anchor not in the query", domainAnchor, {"https://x.example/?.ads.example"}, "load"},
        {"a broken regular expression leaves out only its own rule", badRegexes, {"https://x.example/bad12"}, "block"},
        {"an upgrade of higher priority sets a block aside", upgradeOverBlock, {"http://shop.example/a.png"}, "upgrade"},
    };
    for (const auto& c : cases) {
        auto translation = NetRequestRules::translate(c.rules, base);
        EXPECT_EQ(verdict(translation, c.request), c.expected) << c.name;
    }
    EXPECT_EQ(NetRequestRules::translate(badRegexes, base).refused.size(), 3u);
}

TEST(NetRequestRulesTest, SplitsIntoBoundedListsThatStillMeanTheSame) {
    // Blocks over many request domains, a stronger allow and an upgrade between them,
    // and rules whose exceptions need lists of their own.
    Json rules = Json::array();
    for (int i = 1; i <= 30; ++i) {
        Json domains = Json::array();
        for (int d = 0; d < 3; ++d) domains.push_back("d" + std::to_string(i * 3 + d) + ".example");
        rules.push_back(blockRule(i, {{"requestDomains", domains}, {"resourceTypes", {"image", "script"}}}, 1 + i % 3));
    }
    rules.push_back(blockRule(100, {{"urlFilter", "/ok/"}}, 2, "allow"));
    rules.push_back(blockRule(101, {{"urlFilter", "/up/"}}, 3, "upgradeScheme"));
    rules.push_back(blockRule(102, {{"urlFilter", "/ok/x"}}, 3));
    rules.push_back(blockRule(103, {{"urlFilter", "track"}, {"excludedRequestDomains", {"d4.example"}}}));
    rules.push_back(blockRule(104, {{"urlFilter", "pixel"}, {"initiatorDomains", {"site.example"}}, {"excludedInitiatorDomains", {"site.example"}}}, 3));

    auto whole = NetRequestRules::translate(rules, base);
    auto split = NetRequestRules::translate(rules, base, 12);
    ASSERT_EQ(whole.filters.size(), 3u);  // the rules in order, and one list for each rule with exceptions
    ASSERT_GT(split.filters.size(), 6u);
    for (const auto& filter : split.filters) EXPECT_LE(filter.size(), 12u);
    // Each of the split lists' own entries come from the one list of rules.
    for (const auto& lists : split.filterLists) EXPECT_EQ(lists, std::set<std::size_t>{0});

    std::vector<std::pair<Request, std::string>> requests;
    for (int d = 3; d < 93; d += 7)
        for (const char* path : {"/a.png", "/ok/a.png", "/ok/x.png", "/up/a.png", "/track.png", "/pixel.png"})
            requests.push_back({{"http://d" + std::to_string(d) + ".example" + path}, ""});
    requests.push_back({{"http://d4.example/track.png"}, "block"});  // its own domain rule, not the exception
    requests.push_back({{"http://d3.example/ok/a.png"}, "load"});
    requests.push_back({{"http://d3.example/ok/x.png"}, "block"});
    requests.push_back({{"http://d3.example/up/a.png"}, "upgrade"});
    requests.push_back({{"http://other.example/track.png"}, "block"});
    requests.push_back({{"http://other.example/pixel.png"}, "load"});
    requests.push_back({{"http://other.example/pixel.png", "image", "https://a.example/"}, "load"});
    for (const auto& [request, expected] : requests) {
        EXPECT_EQ(verdict(split, request), verdict(whole, request)) << request.url;
        if (!expected.empty()) {
            EXPECT_EQ(verdict(split, request), expected) << request.url;
        }
    }
}

// Short parts compile side by side, but each part copies the exceptions that follow it:
// with many exceptions, parts stay long enough that the copies are a small share.
TEST(NetRequestRulesTest, SplitsIntoShortPartsOnlyWhereFewExceptionsAreCopied) {
    struct Case {
        int blocks, allows;
        std::size_t fewestParts, mostParts;
    };
    const std::vector<Case> cases{{25, 0, 5, 5}, {20, 15, 1, 2}, {40, 4, 4, 5}};
    for (const auto& [blocks, allows, fewestParts, mostParts] : cases) {
        Json rules = Json::array();
        for (int i = 1; i <= blocks; ++i) rules.push_back(blockRule(i, {{"urlFilter", "/b" + std::to_string(i) + "/"}}));
        for (int i = 1; i <= allows; ++i)
            rules.push_back(blockRule(1000 + i, {{"urlFilter", "/b" + std::to_string(i * 2) + "/ok"}}, 2, "allow"));
        auto whole = NetRequestRules::translate(rules, base);
        auto split = NetRequestRules::translate(rules, base, NetRequestRules::engineFilterSize, 10);
        SCOPED_TRACE(std::to_string(blocks) + " blocks, " + std::to_string(allows) + " allows");
        EXPECT_GE(split.filters.size(), fewestParts);
        EXPECT_LE(split.filters.size(), mostParts);
        std::size_t entries = 0, wholeEntries = 0;
        for (const auto& filter : split.filters) entries += filter.size();
        for (const auto& filter : whole.filters) wholeEntries += filter.size();
        EXPECT_LE(entries, wholeEntries * 3 / 2);
        for (int i = 1; i <= blocks; ++i)
            for (const char* path : {"/a.png", "/ok.png"}) {
                Request request{"http://x.example/b" + std::to_string(i) + path};
                EXPECT_EQ(verdict(split, request), verdict(whole, request)) << request.url;
            }
    }
}

TEST(NetRequestRulesTest, TranslatesRulesIntoContentBlockerEntries) {
    struct Case {
        const char* name;
        Json rule;
        Json entries;
    };
    const std::string domain = std::string(host) + "ads\\.example\\.com([^a-zA-Z0-9_.%-].*)?$";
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
        {"excluded request domains become exceptions after the rule, in a list of its own",
         {{"id", 7}, {"action", {{"type", "block"}}}, {"condition", {{"excludedRequestDomains", {"good.com"}}, {"resourceTypes", {"image"}}}}},
         {entry({{"url-filter", ".*"}, {"resource-type", {"image"}}}, "block"),
          entry({{"url-filter", std::string(host) + "good\\.com[/:?#]"}, {"resource-type", {"image"}}}, "ignore-previous-rules")}},
        {"allowAllRequests: everything under a matching top document",
         {{{"id", 1}, {"action", {{"type", "block"}}}, {"condition", {{"urlFilter", "x"}, {"resourceTypes", {"image"}}}}},
          {{"id", 8}, {"priority", 2}, {"action", {{"type", "allowAllRequests"}}}, {"condition", {{"urlFilter", "||trusted.org"}, {"resourceTypes", {"main_frame"}}}}}},
         {entry({{"url-filter", "x"}, {"resource-type", {"image"}}}, "block"),
          entry({{"url-filter", ".*"}, {"if-top-url", {std::string(host) + "trusted\\.org"}}}, "ignore-previous-rules")}},
    };
    for (const auto& c : cases) {
        // A case of several rules gives them as a list.
        auto translation = NetRequestRules::translate(c.rule.is_array() ? c.rule : Json::array({c.rule}), base);
        EXPECT_TRUE(translation.refused.empty()) << c.name << ": " << (translation.refused.empty() ? "" : translation.refused[0].reason);
        ASSERT_EQ(translation.filters.size(), 1u) << c.name;
        EXPECT_EQ(translation.filters[0], c.entries) << c.name << "\n" << translation.filters[0].dump(1);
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
        // What the engine's compiler refuses, which would fail every rule of its list.
        {rule({{"regexFilter", "a(b"}}), "( without"},
        {rule({{"regexFilter", "(("}}), "( without"},
        {rule({{"regexFilter", "a)"}}), ") without"},
        {rule({{"regexFilter", "a**"}}), "nothing to repeat"},
        {rule({{"regexFilter", "a?*"}}), "nothing to repeat"},
        {rule({{"regexFilter", "+a"}}), "nothing to repeat"},
        {rule({{"regexFilter", "^*a"}}), "nothing to repeat"},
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
        {{{"id", 2147483648}, {"action", {{"type", "block"}}}, {"condition", Json::object()}}, "id from 1 to 2147483647"},
        {{{"id", 9007199254740992}, {"action", {{"type", "block"}}}, {"condition", Json::object()}}, "id from 1 to 2147483647"},
        {{{"id", 1}, {"priority", 0}, {"action", {{"type", "block"}}}, {"condition", Json::object()}}, "priority from 1 to 2147483647"},
        {{{"id", 1}, {"priority", 1.5}, {"action", {{"type", "block"}}}, {"condition", Json::object()}}, "priority from 1 to 2147483647"},
        {{{"id", 1}, {"priority", 1e308}, {"action", {{"type", "block"}}}, {"condition", Json::object()}}, "priority from 1 to 2147483647"},
        {{{"id", 1}, {"priority", 2147483648}, {"action", {{"type", "block"}}}, {"condition", Json::object()}}, "priority from 1 to 2147483647"},
        {rule({{"resourceTypes", {"main_frame"}}, {"requestMethods", {"post"}}}, {{"type", "allowAllRequests"}}), "requestMethods"},
        {rule({{"resourceTypes", {"sub_frame"}}, {"domainType", "thirdParty"}}, {{"type", "allowAllRequests"}}), "domainType"},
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
    ASSERT_EQ(translation.filters.size(), 1u);
    for (const auto& filter : translation.filters[0])
        order.push_back(filter["trigger"]["url-filter"].get<std::string>() + ":" + filter["action"]["type"].get<std::string>());
    // Block (1), then block before allow at 2, then an upgrade at 3 that first sets the weaker ones aside.
    EXPECT_EQ(order, (std::vector<std::string>{"b:block", "d:block", "a:ignore-previous-rules", "c:ignore-previous-rules", "c:make-https"}));
    ASSERT_EQ(translation.refused.size(), 1u);
    EXPECT_EQ(translation.refused[0].id, 4);
}

}  // namespace
}  // namespace korvalin
