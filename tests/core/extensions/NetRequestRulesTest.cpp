/*
 * Checks the translation of declarative request rules into content-blocker lists, mostly by what
 * the lists do and less by their text. A small model of the engine runs them: matches tests one
 * entry against a Request, and verdict applies each list in order and then joins the lists.
 * Expected results come from tables, from the same rules translated as one list, or from the
 * semantics namespace, which judges rules without translating them. Other tests bound the size and
 * number of lists or compare exact entries, refusals and order.
 */
#include "extensions/NetRequestRules.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <regex>

namespace korvalin {
namespace {

using Json = nlohmann::json;
constexpr const char* base = "webkit-extension://abc/";
constexpr const char* host = "^[^:]+://+([^/?#@]*@)?([^/:?#@]*\\.)?";

Json entry(Json trigger, const char* type) { return {{"trigger", trigger}, {"action", {{"type", type}}}}; }

// The types without a list: everything but the top document, i.e. the others plus child documents.
Json subresources(Json trigger) {
    // The child documents that a rule without types also covers are not in this list. They need an
    // entry of their own, since only a load context tells them from the top document.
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
    // The page that makes the request. Domain conditions and the first or third party are judged
    // by its host.
    std::string top = "https://site.example/";
    std::string method = "GET";
    // Left empty it is in no load-context list, so an entry that carries a load context does not
    // match the request.
    std::string context = "";  // a document's "top-frame" or "child-frame"
};

std::string hostOf(const std::string& url) {
    std::smatch match;
    static const std::regex pattern("^[^:]+://+(?:[^/?#@]*@)?([^/:?#]*)");
    return std::regex_search(url, match, pattern) ? match[1].str() : "";
}

// A leading star covers the domain and everything below it: *news.org takes news.org and
// x.news.org, but not badnews.org, because a dot must come before the domain. Without the star
// only the exact host counts.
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

// Takes the last two labels as the site, without a list of public suffixes: cdn.ads.com gives
// ads.com, and a host with fewer than two dots stays as it is. The test for a dot at position 0
// keeps last - 1 from wrapping round and searching from the end again.
std::string siteOf(const std::string& host) {
    auto last = host.rfind('.');
    auto before = last == std::string::npos || last == 0 ? std::string::npos : host.rfind('.', last - 1);
    return before == std::string::npos ? host : host.substr(before + 1);
}

bool search(const std::string& text, const std::string& expression, bool caseSensitive) {
    // Compiled expressions are kept for the whole run, because the larger tests put the same
    // entries to thousands of requests. The case flag belongs to the key, as the same text
    // compiles to a different expression with it.
    static std::map<std::pair<std::string, bool>, std::regex> compiled;
    auto found = compiled.find({expression, caseSensitive});
    if (found == compiled.end()) {
        auto flags = std::regex::ECMAScript | (caseSensitive ? std::regex::flag_type() : std::regex::icase);
        found = compiled.emplace(std::pair(expression, caseSensitive), std::regex(expression, flags)).first;
    }
    return std::regex_search(text, found->second);
}

// All conditions present in the trigger must hold, and one that is absent restricts nothing, so
// each check can only turn the answer to false.
bool matches(const Json& t, const Request& r) {
    // Case is ignored unless the entry asks for it, so a missing key reads as false.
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
    // Request has no separate frame address, so both keys are tested against the top address.
    for (const char* key : {"if-top-url", "if-frame-url"})
        if (t.contains(key) && !search(r.top, t[key][0], false)) return false;
    return true;
}

// "block", "upgrade" or "load".
std::string verdict(const NetRequestRules::Translation& translation, const Request& request) {
    // These collect the result over all lists. They are never reset, because an exception in one
    // list cannot undo what another list has decided.
    bool blocked = false, upgraded = false;
    for (const auto& text : translation.filters) {
        // These belong to one list and start afresh with it, which limits the reach of
        // ignore-previous-rules to the entries before it in that list.
        bool block = false, upgrade = false;
        for (const auto& entry : Json::parse(text)) {
            if (!matches(entry["trigger"], request)) continue;
            auto type = entry["action"]["type"];
            // Clears the upgrade together with the block: an exception drops every effect of the
            // earlier entries. Entries after it in the same list can set either again, which the
            // translation uses to bring weaker rules back.
            if (type == "ignore-previous-rules") block = upgrade = false;
            if (type == "block") block = true;
            if (type == "make-https") upgrade = true;
        }
        blocked = blocked || block;
        upgraded = upgraded || upgrade;
    }
    // A block in any list wins over an upgrade. An upgrade that outranks a block must therefore
    // stand after an ignore-previous-rules in the list that holds the block.
    return blocked ? "block" : upgraded ? "upgrade" : "load";
}

// Builds a rule with any action despite its name: the last argument replaces block, as in the
// calls with "allow" or "upgradeScheme". The priority comes before the type, so a rule of another
// type has to give both.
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
    // The same trap with initiators. x.a.com lies below the included a.com but is excluded, so
    // rule 2 does not apply there, while the block on cdn.example from rule 1 must hold.
    Json initiatorException = {blockRule(1, {{"urlFilter", "||cdn.example"}}),
                               blockRule(2, {{"urlFilter", "ads"}, {"initiatorDomains", {"a.com"}}, {"excludedInitiatorDomains", {"x.a.com"}}})};
    // The allowance depends on the method with which the page itself was loaded. Entries under a
    // top address cannot test that, so the rule must allow nothing, and certainly not everything
    // under trusted.example.
    Json allowAllByMethod = {blockRule(1, {{"urlFilter", "||ads.example"}}),
                             blockRule(2, {{"requestDomains", {"trusted.example"}}, {"resourceTypes", {"main_frame"}}, {"requestMethods", {"post"}}},
                                       2, "allowAllRequests")};
    Json allowAllByParty = {blockRule(1, {{"urlFilter", "||ads.example"}}),
                            blockRule(2, {{"urlFilter", "||trusted.example"}, {"resourceTypes", {"main_frame"}}, {"domainType", "firstParty"}},
                                      2, "allowAllRequests")};
    Json allowAll = {blockRule(1, {{"urlFilter", "||ads.example"}}),
                     blockRule(2, {{"urlFilter", "||trusted.example"}, {"resourceTypes", {"main_frame"}}}, 2, "allowAllRequests")};
    // A closing ^ may match the end of the address, so /x and /x?y=1 are both covered, while /xy
    // is not because y is no separator.
    Json separatorAtEnd = {blockRule(1, {{"urlFilter", "||example.com/x^"}})};
    // With the end anchor the separator must be the last character or the end itself. /x passes,
    // but in /x/y more follows the separator.
    Json separatorAtAnchoredEnd = {blockRule(1, {{"urlFilter", "/x^|"}})};
    Json domainAnchor = {blockRule(1, {{"urlFilter", "||ads.example^"}})};
    // The first three expressions are invalid and the fourth is valid. They must be refused one by
    // one, since a single bad expression would otherwise cost the whole list; bad12 proves that
    // rule 4 still blocks.
    Json badRegexes = {blockRule(1, {{"regexFilter", "a(b"}}), blockRule(2, {{"regexFilter", "(("}}),
                       blockRule(3, {{"regexFilter", "a**"}}), blockRule(4, {{"regexFilter", "bad[0-9]+$"}})};
    Json upgradeOverBlock = {blockRule(1, {{"urlFilter", "||shop.example"}}),
                             blockRule(2, {{"requestDomains", {"shop.example"}}}, 2, "upgradeScheme")};
    Json pathOnDomain = {blockRule(1, {{"urlFilter", "/ads/"}, {"requestDomains", {"ads.com"}}})};
    Json wordOnDomain = {blockRule(1, {{"urlFilter", "ads"}, {"requestDomains", {"ads.com"}}})};
    Json pathExceptDomain = {blockRule(1, {{"urlFilter", "/ads/"}, {"excludedRequestDomains", {"ads.com"}}})};
    Json regexOnDomain = {blockRule(1, {{"regexFilter", "/ads/[a-z]+\\.png"}, {"requestDomains", {"ads.com"}}})};
    Json separatorsToTheEnd = {blockRule(1, {{"urlFilter", "/x^*^"}})};
    Json reversedRange = {blockRule(1, {{"regexFilter", "bad[z-a]"}}), blockRule(2, {{"regexFilter", "bad[0-9]+$"}})};
    // An exception sets aside every earlier entry of its list where it applies: what it should not
    // have set aside must come back.
    Json weakerUnderException = {blockRule(1, {{"urlFilter", "banner"}}),
                                 blockRule(2, {{"urlFilter", "/ok/"}}, 2, "allow"),
                                 blockRule(3, {{"urlFilter", "ads"}, {"excludedRequestDomains", {"cdn.com"}}}, 3)};
    // Each address hits one rule's exception and may hit another rule of the same rank. On b.com,
    // /ads/track.png is excepted from rule 2 but still blocked by rule 1; on a.com, /ads/x.png is
    // excepted from rule 1 and nothing else applies.
    Json exceptionsOfEqualRank = {blockRule(1, {{"urlFilter", "ads"}, {"excludedRequestDomains", {"a.com"}}}),
                                  blockRule(2, {{"urlFilter", "track"}, {"excludedRequestDomains", {"b.com"}}}),
                                  blockRule(3, {{"urlFilter", "pixel"}, {"initiatorDomains", {"news.org"}},
                                                {"excludedInitiatorDomains", {"x.news.org"}}})};
    // On old.shop.example the upgrade does not apply, so the weaker block, which the upgrade sets
    // aside elsewhere on shop.example, has to come back.
    Json upgradeWithException = {blockRule(1, {{"urlFilter", "||shop.example"}}),
                                 blockRule(2, {{"excludedRequestDomains", {"old.shop.example"}}}, 2, "upgradeScheme")};
    Json wildcardOnDomain = {blockRule(1, {{"urlFilter", "ads*banner"}, {"requestDomains", {"ads.com"}}}),
                             blockRule(2, {{"urlFilter", "pixel*"}, {"requestDomains", {"example.com"}}}),
                             blockRule(3, {{"urlFilter", "tracker"}, {"requestDomains", {"ads.com"}}}),
                             blockRule(4, {{"urlFilter", "cdn*/b/"}, {"requestDomains", {"cdn.org"}}}),
                             blockRule(5, {{"urlFilter", "/ads.cdn.org/"}, {"requestDomains", {"cdn.org"}}})};
    // The anchored text can lie below the request domain, run up to it or be part of it:
    // magic.x.cdn.com, magic.cdn.com and magic.net all count. amagic.cdn.com does not, as the
    // anchor needs the start of a label.
    Json labelOnDomain = {blockRule(1, {{"urlFilter", "||magic."}, {"requestDomains", {"cdn.com", "magic.net"}}})};
    Json anchorOnRequestDomain = {blockRule(1, {{"urlFilter", "||example.com^"}, {"requestDomains", {"cdn.example.com", "other.org"}}})};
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
        {"a filter on a request domain matches right after the host", pathOnDomain, {"https://ads.com/ads/x.png"}, "block"},
        {"a filter on a request domain matches further on", pathOnDomain, {"https://cdn.ads.com/a/ads/x.png"}, "block"},
        {"a filter on a request domain needs that domain", pathOnDomain, {"https://other.com/ads/x.png"}, "load"},
        {"a filter on a request domain needs the whole domain", pathOnDomain, {"https://ads.com.evil/ads/x.png"}, "load"},
        {"a filter on a request domain matches in the host", wordOnDomain, {"https://x.ads.com/ok"}, "block"},
        {"a filter on a request domain is not the domain condition", wordOnDomain, {"https://x.bads.net/ads"}, "load"},
        {"an excluded request domain holds right after the host", pathExceptDomain, {"https://ads.com/ads/x.png"}, "load"},
        {"an excluded request domain holds only there", pathExceptDomain, {"https://other.com/ads/x.png"}, "block"},
        {"an expression on a request domain matches right after the host", regexOnDomain, {"https://ads.com/ads/x.png"}, "block"},
        {"separators with wildcards between them match the end", separatorsToTheEnd, {"https://a.com/x"}, "block"},
        {"separators with wildcards between them match separators", separatorsToTheEnd, {"https://a.com/x/y?z"}, "block"},
        {"separators with wildcards between them are no letters", separatorsToTheEnd, {"https://a.com/xy"}, "load"},
        {"a reversed range leaves out only its own rule", reversedRange, {"https://x.example/bad12"}, "block"},
        {"a weaker block stays where an exception applies", weakerUnderException, {"https://cdn.com/ads/banner.png"}, "block"},
        {"a weaker allow stays where an exception applies", weakerUnderException, {"https://cdn.com/ok/ads/banner.png"}, "load"},
        {"the rule with the exception blocks elsewhere", weakerUnderException, {"https://x.com/ok/ads/banner.png"}, "block"},
        {"an exception leaves a rule of equal rank", exceptionsOfEqualRank, {"https://b.com/ads/track.png"}, "block"},
        {"each exception holds for its own rule", exceptionsOfEqualRank, {"https://a.com/ads/x.png"}, "load"},
        {"an initiator exception leaves the request rules", exceptionsOfEqualRank,
         {"https://b.com/ads/pixel.png", "image", "https://x.news.org/"}, "block"},
        {"an initiator exception holds for its own rule", exceptionsOfEqualRank,
         {"https://c.com/pixel.png", "image", "https://x.news.org/"}, "load"},
        {"an upgrade with an exception upgrades", upgradeWithException, {"http://shop.example/a.png"}, "upgrade"},
        {"a weaker block stays where an upgrade's exception applies", upgradeWithException, {"http://old.shop.example/a.png"}, "block"},
        {"host characters and a wildcard on a request domain", wildcardOnDomain, {"https://ads.com/banner.png"}, "block"},
        {"host characters and a wildcard need the rest", wildcardOnDomain, {"https://ads.com/x.png"}, "load"},
        {"host characters and a last wildcard", wildcardOnDomain, {"https://pixel.example.com/p"}, "block"},
        {"host characters in the user info", wildcardOnDomain, {"https://tracker@ads.com/x"}, "block"},
        {"a wildcard and what ends a host", wildcardOnDomain, {"https://cdn.org/b/x.png"}, "block"},
        {"a wildcard and a path further on", wildcardOnDomain, {"https://img.cdn.org/a/b/x.png"}, "block"},
        {"a wildcard on another domain", wildcardOnDomain, {"https://cdn.net/b/x.png"}, "load"},
        {"a slash and a host at the start of the address", wildcardOnDomain, {"https://ads.cdn.org/a.png"}, "block"},
        {"a host start on a request domain", labelOnDomain, {"https://magic.x.cdn.com/a.png"}, "block"},
        {"a host start across into a request domain", labelOnDomain, {"https://magic.cdn.com/a.png"}, "block"},
        {"a host start within a request domain", labelOnDomain, {"https://magic.net/a.png"}, "block"},
        {"a host start only at a label", labelOnDomain, {"https://amagic.cdn.com/a.png"}, "load"},
        {"a host start not in the path", labelOnDomain, {"https://cdn.com/magic./a.png"}, "load"},
        {"a domain anchor within a request domain", anchorOnRequestDomain, {"https://img.cdn.example.com/a.png"}, "block"},
        {"a domain anchor outside its request domains", anchorOnRequestDomain, {"https://www.example.com/a.png"}, "load"},
        {"a request domain outside the domain anchor", anchorOnRequestDomain, {"https://other.org/a.png"}, "load"},
    };
    // Each rule set is translated without size bounds and judged by the engine model, so a failure
    // shows as a wrong outcome and the name of the case, not as a difference of entries.
    for (const auto& c : cases) {
        auto translation = NetRequestRules::translate(c.rules, base);
        EXPECT_EQ(verdict(translation, c.request), c.expected) << c.name;
    }
    // Two groups that are not closed and one doubled quantifier; the fourth rule is kept.
    EXPECT_EQ(NetRequestRules::translate(badRegexes, base).refused.size(), 3u);
    auto reversed = NetRequestRules::translate(reversedRange, base).refused;
    // Has to stop the test, as the first refusal is read next.
    ASSERT_EQ(reversed.size(), 1u);
    EXPECT_EQ(reversed[0].id, 1);
    EXPECT_EQ(reversed[0].reason, "regexFilter: a reversed range z-a");
}

TEST(NetRequestRulesTest, SplitsIntoBoundedListsThatStillMeanTheSame) {
    // Blocks over many request domains, a stronger allow and an upgrade between them,
    // and rules whose exceptions need lists of their own.
    Json rules = Json::array();
    // Rule i covers the hosts d(3i) to d(3i+2), so the thirty rules reach from d3 to d92. The
    // priority runs 2, 3, 1 and repeats, which puts rules both below and above the allow of
    // priority 2.
    for (int i = 1; i <= 30; ++i) {
        Json domains = Json::array();
        for (int d = 0; d < 3; ++d) domains.push_back("d" + std::to_string(i * 3 + d) + ".example");
        rules.push_back(blockRule(i, {{"requestDomains", domains}, {"resourceTypes", {"image", "script"}}}, 1 + i % 3));
    }
    rules.push_back(blockRule(100, {{"urlFilter", "/ok/"}}, 2, "allow"));
    rules.push_back(blockRule(101, {{"urlFilter", "/up/"}}, 3, "upgradeScheme"));
    // Outranks the allow on /ok/, so /ok/x.png is blocked while /ok/a.png loads where only a rule
    // of priority 2 or less blocks.
    rules.push_back(blockRule(102, {{"urlFilter", "/ok/x"}}, 3));
    rules.push_back(blockRule(103, {{"urlFilter", "track"}, {"excludedRequestDomains", {"d4.example"}}}));
    // Included and excluded are the same site, and the exclusion wins, so this rule never blocks.
    // It still makes the translation carry an exception that must not harm the others.
    rules.push_back(blockRule(104, {{"urlFilter", "pixel"}, {"initiatorDomains", {"site.example"}}, {"excludedInitiatorDomains", {"site.example"}}}, 3));

    auto whole = NetRequestRules::translate(rules, base);
    // The third argument bounds the entries of one list. With 12 the same rules no longer fit in
    // one.
    auto split = NetRequestRules::translate(rules, base, 12);
    ASSERT_EQ(whole.filters.size(), 1u);  // the rules in order, those with exceptions too
    ASSERT_GT(split.filters.size(), 6u);
    for (const auto& filter : split.filters) EXPECT_LE(Json::parse(filter).size(), 12u);
    // Each of the split lists' own entries come from the one list of rules.
    for (const auto& lists : split.filterLists) EXPECT_EQ(lists, std::set<std::size_t>{0});

    // An empty expected result means that only the agreement of the split lists with the whole one
    // is checked. The filled ones further down also fix the answer, so a mistake common to both
    // translations would show.
    std::vector<std::pair<Request, std::string>> requests;
    // Steps of 7 visit 13 hosts from d3 to d87 and so reach rules of all three priorities.
    for (int d = 3; d < 93; d += 7)
        for (const char* path : {"/a.png", "/ok/a.png", "/ok/x.png", "/up/a.png", "/track.png", "/pixel.png"})
            requests.push_back({{"http://d" + std::to_string(d) + ".example" + path}, ""});
    requests.push_back({{"http://d4.example/track.png"}, "block"});  // its own domain rule, not the exception
    // d3 belongs to rule 1 with priority 2. The allow has the same priority but the stronger
    // action, so it wins here; the rules of priority 3 win in the next two requests.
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

// Counts entries over all lists, so that an exception copied into several parts counts once for
// each copy.
std::size_t entryCount(const NetRequestRules::Translation& translation) {
    std::size_t count = 0;
    for (const auto& filter : translation.filters) count += Json::parse(filter).size();
    return count;
}

// A list sets aside only within itself, so each part carries the exceptions that may undo its
// own entries: those of its own sites and those that may match any address, not every one.
TEST(NetRequestRulesTest, SplitsBySiteSoExceptionsAreNotCopiedIntoEveryPart) {
    Json rules = Json::array();
    int id = 0;
    for (int site = 0; site < 60; ++site) {
        auto domain = "s" + std::to_string(site) + ".example";
        // The block names the site and its cdn host, the next rule adds the ads host by anchor,
        // and the allow of priority 2 concerns that one site only. A part that holds other sites
        // has no need of it.
        rules.push_back(blockRule(++id, {{"requestDomains", {domain, "cdn." + domain}}, {"resourceTypes", {"image"}}}));
        rules.push_back(blockRule(++id, {{"urlFilter", "||ads." + domain + "^"}, {"resourceTypes", {"image"}}}));
        rules.push_back(blockRule(++id, {{"urlFilter", "/ok/"}, {"requestDomains", {domain}}, {"resourceTypes", {"image"}}}, 2, "allow"));
    }
    // These two may match on any host. The block must be followed by every allow that may undo it,
    // and the allow of priority 3 has to follow the blocks of every site.
    rules.push_back(blockRule(++id, {{"urlFilter", "/banner"}, {"resourceTypes", {"image"}}}));
    rules.push_back(blockRule(++id, {{"urlFilter", "/everywhere/"}, {"resourceTypes", {"image"}}}, 3, "allow"));
    auto whole = NetRequestRules::translate(rules, base);
    // With the default bounds these rules make one list. The last argument, 20, is what divides
    // them here, since the list size itself stays at the engine's.
    auto split = NetRequestRules::translate(rules, base, NetRequestRules::engineFilterSize, 20);
    ASSERT_EQ(whole.filters.size(), 1u);
    EXPECT_GE(split.filters.size(), 6u);
    EXPECT_LE(split.filters.size(), 12u);
    // Only the part of the rule on any site carries every exception.
    EXPECT_LE(entryCount(split), entryCount(whole) * 3 / 2);
    // Nine sites, four paths and four host prefixes give 144 addresses. The prefix x. is named by
    // no rule and is reached only because a request domain covers the hosts below it.
    for (int site = 0; site < 60; site += 7)
        for (const char* path : {"/a.png", "/ok/a.png", "/everywhere/a.png", "/banner.png"})
            for (const char* below : {"", "cdn.", "ads.", "x."}) {
                Request request{"https://" + std::string(below) + "s" + std::to_string(site) + ".example" + path};
                EXPECT_EQ(verdict(split, request), verdict(whole, request)) << request.url;
            }
    // The site's own block applies first. The next lines lay stronger rules over it: the site's
    // allow on /ok/ at priority 2, then the allow on any host at priority 3. /banner.png matches
    // neither and stays blocked.
    EXPECT_EQ(verdict(split, {"https://cdn.s7.example/a.png"}), "block");
    EXPECT_EQ(verdict(split, {"https://cdn.s7.example/ok/a.png"}), "load");
    EXPECT_EQ(verdict(split, {"https://ads.s7.example/everywhere/a.png"}), "load");
    EXPECT_EQ(verdict(split, {"https://x.s7.example/banner.png"}), "block");
}

// No part passes the engine's bound whatever the mix: exceptions past it leave out the rules
// they would have to follow, never the whole list.
TEST(NetRequestRulesTest, NoPartPassesTheEnginesBound) {
    // One block and many allows on request domains, at a tenth of the engine's scale.
    Json manyAllows = Json::array();
    // The one block concerns a host that no allow names, so its list needs none of them.
    manyAllows.push_back(blockRule(1, {{"urlFilter", "||tracker.example^"}}));
    // The ids 2 to 3000 make 2999 allows with three domains each, 8997 domains in all, far more
    // than a list of 1000 could hold.
    for (int id = 2; id <= 3000; ++id) {
        Json domains = Json::array();
        for (int d = 0; d < 3; ++d) domains.push_back("a" + std::to_string(id) + "-" + std::to_string(d) + ".example");
        manyAllows.push_back(blockRule(id, {{"requestDomains", domains}}, 2, "allow"));
    }
    auto translation = NetRequestRules::translate(manyAllows, base, 1000, 1000);
    for (const auto& filter : translation.filters) EXPECT_LE(Json::parse(filter).size(), 1000u);
    // Nothing may be refused here: the allows are too many for one list, but none of them can undo
    // the block.
    EXPECT_TRUE(translation.refused.empty());
    EXPECT_EQ(verdict(translation, {"https://tracker.example/a.png"}), "block");

    // Exceptions that may match any address, more than a filter holds: only the rules below them go.
    Json anywhere = Json::array();
    // Rule 1 has priority 1 and lies below the allows, so its list would need all 18 of them after
    // it. Rule 2 has priority 3, outranks them and can do without.
    anywhere.push_back(blockRule(1, {{"urlFilter", "/ads/"}}));
    anywhere.push_back(blockRule(2, {{"urlFilter", "/track/"}}, 3));
    for (int id = 3; id <= 20; ++id) anywhere.push_back(blockRule(id, {{"urlFilter", "/ok" + std::to_string(id) + "/"}}, 2, "allow"));
    // A bound of 10 cannot hold a block and 18 allows. Rule 1 alone must be refused, because
    // keeping it without all its exceptions would block addresses that the rules allow.
    auto bounded = NetRequestRules::translate(anywhere, base, 10);
    for (const auto& filter : bounded.filters) EXPECT_LE(Json::parse(filter).size(), 10u);
    ASSERT_EQ(bounded.refused.size(), 1u);
    EXPECT_EQ(bounded.refused[0].id, 1);
    EXPECT_EQ(verdict(bounded, {"https://x.example/track/a.png"}), "block");
}

// What the rules mean, told from the documented rule semantics without the translation.
namespace semantics {

// Anything but a letter, a digit or one of _ - . % separates, so / : ? and = do. The cast is
// needed because isalnum is undefined for negative values.
bool isSeparator(char c) { return !std::isalnum(static_cast<unsigned char>(c)) && std::string_view("_-.%").find(c) == std::string_view::npos; }

// Matches the pattern from one position of the address by recursion, one pattern character at a
// time. The caller strips the anchors and passes the end anchor as a flag, which counts once the
// pattern is used up.
bool matchFrom(std::string_view pattern, bool endAnchored, const std::string& url, std::size_t at) {
    if (pattern.empty()) return !endAnchored || at == url.size();
    char c = pattern[0];
    if (c == '*') {
        // Tries the rest of the pattern at each later position, the end included, so a star may
        // also take nothing.
        for (std::size_t next = at; next <= url.size(); ++next)
            if (matchFrom(pattern.substr(1), endAnchored, url, next)) return true;
        return false;
    }
    // At the end only ^ can still match, and it consumes nothing. That lets several in a row match
    // the same end, as /x^*^ needs for an address that ends in /x.
    if (at == url.size()) return c == '^' && matchFrom(pattern.substr(1), endAnchored, url, at);
    if (c == '^') return isSeparator(url[at]) && matchFrom(pattern.substr(1), endAnchored, url, at + 1);
    return std::tolower(static_cast<unsigned char>(c)) == std::tolower(static_cast<unsigned char>(url[at])) &&
           matchFrom(pattern.substr(1), endAnchored, url, at + 1);
}

// Strips the end anchor, then chooses where a match may begin: at the start of a label in the host
// for ||, at the start of the address for |, and anywhere otherwise. || is tested first because it
// also begins with a single bar.
bool urlFilterMatches(std::string_view filter, const std::string& url) {
    bool endAnchored = filter.ends_with("|");
    if (endAnchored) filter.remove_suffix(1);
    if (filter.starts_with("||")) {
        // Needs an address without user info, because positions in the host are counted from right
        // after "://".
        auto hostAt = url.find("://") + 3;
        auto host = hostOf(url);
        // Tries each start of a label. In c.b.ads.com those are 0, 2, 4 and 8, and ||ads.com^
        // matches at 4.
        for (std::size_t at = 0; at < host.size(); ++at)
            if ((at == 0 || host[at - 1] == '.') && matchFrom(filter.substr(2), endAnchored, url, hostAt + at)) return true;
        return false;
    }
    if (filter.starts_with("|")) return matchFrom(filter.substr(1), endAnchored, url, 0);
    for (std::size_t at = 0; at <= url.size(); ++at)
        if (matchFrom(filter, endAnchored, url, at)) return true;
    return false;
}

// A domain covers itself and the hosts below it. The dot in the comparison keeps bads.com from
// counting as ads.com.
bool within(const Json& domains, const std::string& host) {
    for (const auto& domain : domains) {
        auto d = domain.get<std::string>();
        if (host == d || host.ends_with("." + d)) return true;
    }
    return false;
}

// All conditions given must hold. An exclusion is checked apart from its inclusion and can only
// refuse, so it wins where a host falls under both. The host of the top page stands for the
// initiator.
bool ruleMatches(const Json& condition, const Request& request) {
    auto host = hostOf(request.url);
    if (condition.contains("urlFilter") && !urlFilterMatches(condition["urlFilter"].get<std::string>(), request.url)) return false;
    if (condition.contains("requestDomains") && !within(condition["requestDomains"], host)) return false;
    if (condition.contains("excludedRequestDomains") && within(condition["excludedRequestDomains"], host)) return false;
    // The request's type by the interface's name.
    auto type = request.type == "fetch" ? "xmlhttprequest" : request.type == "style-sheet" ? "stylesheet" : request.type;
    if (condition.contains("resourceTypes") && !std::ranges::count(condition["resourceTypes"], Json(type))) return false;
    auto top = hostOf(request.top);
    if (condition.contains("initiatorDomains") && !within(condition["initiatorDomains"], top)) return false;
    if (condition.contains("excludedInitiatorDomains") && within(condition["excludedInitiatorDomains"], top)) return false;
    return true;
}

// Picks the strongest matching rule and returns the same words as the engine model's verdict, so
// the two can be compared directly.
std::string verdict(const Json& rules, const Request& request) {
    const Json* strongest = nullptr;
    // The pair compares the priority first and the action only on a tie: at equal priority allow
    // beats block, and block beats an upgrade. Only these three actions may occur, since at throws
    // for any other.
    auto rank = [](const Json& rule) {
        static const std::map<std::string, int> ranks = {{"upgradeScheme", 0}, {"block", 1}, {"allow", 2}};
        return std::pair(rule.value("priority", 1), ranks.at(rule["action"]["type"].get<std::string>()));
    };
    // The strict comparison keeps the first of equal rules. That cannot change the result, as
    // equal rank means the same action.
    for (const auto& rule : rules)
        if (ruleMatches(rule["condition"], request) && (!strongest || rank(rule) > rank(*strongest))) strongest = &rule;
    if (!strongest) return "load";
    auto type = (*strongest)["action"]["type"];
    if (type == "block") return "block";
    return type == "upgradeScheme" ? "upgrade" : "load";
}

}  // namespace semantics

// Random lists of rules over a few hosts, translated whole and in small parts, block
// what the documented semantics say for addresses on and off those hosts.
TEST(NetRequestRulesTest, RandomListsBlockWhatTheRulesMean) {
    // The filters overlap on purpose and try the hard spots: text that can lie in the host or the
    // path, anchors inside the request domains, separators at the end and a filter bound to the
    // scheme.
    const std::vector<std::string> filters = {"ads",   "/ads/", "||ads.com^", "||b.ads.com/", "track", "/x^*^", "ads^",
                                              ".com/", "|http://", "a*s/x", "^ads^", "||ads.", "ads*x", "/b.ads.com/", "x*"};
    // Two of the domains lie below the other two, so an inclusion and an exclusion can nest.
    const std::vector<std::string> domains = {"ads.com", "b.ads.com", "other.org", "x.other.org"};
    std::vector<std::string> urls;
    // Seven hosts, five paths and two schemes give 70 addresses. bads.net and ads.com.net are near
    // misses that contain the text of a domain without belonging to it.
    for (const char* host : {"ads.com", "b.ads.com", "c.b.ads.com", "other.org", "x.other.org", "bads.net", "ads.com.net"})
        for (const char* path : {"/", "/ads/x", "/x", "/track?q=ads", "/a/s/x"})
            for (const char* scheme : {"https://", "http://"}) urls.push_back(std::string(scheme) + host + path);
    // The fixed seed repeats the same lists on each run, so a failure can be reproduced.
    std::mt19937 random(7);
    auto pick = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
    // One or two domains, and possibly the same one twice.
    auto someDomains = [&] {
        Json list = Json::array();
        for (std::size_t n = 1 + pick(2); n > 0; --n) list.push_back(domains[pick(domains.size())]);
        return list;
    };
    for (int round = 0; round < 120; ++round) {
        Json rules = Json::array();
        for (int id = 1; id <= 8; ++id) {
            Json condition = {{"resourceTypes", {"image"}}};
            // Three rules in four get a filter and about half a request domain. A rule may also
            // get no condition beyond the type, and then applies to every image.
            if (pick(4) != 0) condition["urlFilter"] = filters[pick(filters.size())];
            if (pick(2) == 0) condition["requestDomains"] = someDomains();
            if (pick(3) == 0) condition["excludedRequestDomains"] = someDomains();
            if (pick(5) == 0) condition["initiatorDomains"] = someDomains();
            if (pick(5) == 0) condition["excludedInitiatorDomains"] = someDomains();
            // block stands twice, so about half of the rules block and the other actions have
            // something to act on.
            const char* types[] = {"block", "block", "allow", "upgradeScheme"};
            rules.push_back(blockRule(id, condition, 1 + static_cast<int>(pick(3)), types[pick(4)]));
        }
        auto whole = NetRequestRules::translate(rules, base);
        auto split = NetRequestRules::translate(rules, base, 6, 3);
        // Some random rules cannot be translated, for example an allow with excluded request
        // domains. They are taken out by id before the expected result is worked out, so the
        // semantics judge just the rules that the lists contain.
        std::set<std::int64_t> refused;
        for (const auto& refusal : whole.refused) refused.insert(refusal.id);
        Json kept = Json::array();
        for (const auto& rule : rules)
            if (!refused.count(rule["id"].get<std::int64_t>())) kept.push_back(rule);
        for (const auto& url : urls)
            for (const char* top : {"https://ads.com/", "https://x.other.org/"}) {
                Request request{url, "image", top};
                auto expected = semantics::verdict(kept, request);
                EXPECT_EQ(verdict(whole, request), expected) << url << " under " << top << "\n" << kept.dump();
                // Lists this small may force more refusals than the whole translation has. Then
                // the expected result would rest on other rules, so the split lists are compared
                // only when the counts are equal.
                if (split.refused.size() == whole.refused.size()) {
                    EXPECT_EQ(verdict(split, request), expected) << url << " under " << top << " (split)\n" << kept.dump();
                }
            }
    }
}

// Rules with exceptions stay in the ordered list: their exceptions are followed by the earlier
// rules they set aside, narrowed to where they apply, not by copies of every stronger allow.
TEST(NetRequestRulesTest, KeepsRulesWithExceptionsInOrderWithoutCopiesOfTheAllows) {
    Json rules = Json::array();
    int id = 0;
    // These allows can match on any host, so each of them could concern the blocks with exceptions
    // below. That makes careless copying expensive.
    for (int n = 0; n < 300; ++n) rules.push_back(blockRule(++id, {{"urlFilter", "/ok" + std::to_string(n) + "*/"}}, 2, "allow"));
    for (int n = 0; n < 300; ++n) rules.push_back(blockRule(++id, {{"urlFilter", "||h" + std::to_string(n) + ".example^"}}));
    for (int n = 0; n < 30; ++n) {
        auto cdn = "cdn" + std::to_string(n) + ".example";
        // Each block has its own excepted host, and the one after it also excludes the whole of
        // com and is bound to one initiator. The exceptions thus differ from rule to rule and
        // cannot be shared.
        rules.push_back(blockRule(++id, {{"urlFilter", "/ad" + std::to_string(n) + "/"}, {"excludedRequestDomains", {cdn}}}));
        rules.push_back(blockRule(++id, {{"initiatorDomains", {"site" + std::to_string(n) + ".example"}},
                                         {"excludedRequestDomains", {cdn, "com"}}, {"resourceTypes", {"script"}}}));
    }
    auto translation = NetRequestRules::translate(rules, base);
    EXPECT_TRUE(translation.refused.empty());
    EXPECT_EQ(translation.filters.size(), 1u);
    // What the exceptions add is less than ten copies of the allows' entries (600).
    Json withoutExceptions = rules;
    // The same rules without their exceptions give the number of entries to compare with. What
    // lies above it is the cost of the exceptions alone.
    for (auto& rule : withoutExceptions) rule["condition"].erase("excludedRequestDomains");
    EXPECT_LT(entryCount(translation), entryCount(NetRequestRules::translate(withoutExceptions, base)) + 6000);
    for (const char* host : {"cdn3.example", "h3.example", "x.com", "other.org"})
        for (const char* path : {"/ad3/a.js", "/ok3/ad3/a.js", "/ad4/x/ok4/a.js", "/a.js"})
            for (const char* top : {"https://site3.example/", "https://site4.example/"})
                for (const char* type : {"script", "image"}) {
                    Request request{"https://" + std::string(host) + path, type, top};
                    EXPECT_EQ(verdict(translation, request), semantics::verdict(rules, request))
                        << request.url << " " << type << " under " << top;
                }
}

// Where deciding again would take more entries than a list of its own carries, a rule with
// exceptions has a list of its own.
TEST(NetRequestRulesTest, GivesARuleWithExceptionsAListOfItsOwnWhenThatIsSmaller) {
    Json rules = Json::array();
    int id = 0;
    // 1500 weaker blocks stand before the one rule with an exception. In one ordered list the
    // exception for cdn.com would set them all aside, and each would have to be repeated for that
    // host.
    for (int n = 0; n < 1500; ++n) rules.push_back(blockRule(++id, {{"urlFilter", "/b" + std::to_string(n) + "/"}}));
    rules.push_back(blockRule(++id, {{"urlFilter", "ads"}, {"excludedRequestDomains", {"cdn.com"}}}, 5));
    auto translation = NetRequestRules::translate(rules, base);
    // One list for the plain blocks and one for the rule with its exception. Within its own list
    // the exception has only that rule to set aside.
    EXPECT_EQ(translation.filters.size(), 2u);
    // There are 1501 rules, so the limit is 3012 entries. Repeating the 1500 blocks for cdn.com
    // would go well past it.
    EXPECT_LT(entryCount(translation), 2 * rules.size() + 10);  // two entries a rule, and the exception
    // The exception frees this address from the last rule, but the block on /b7/ stands in the
    // other list and holds. The next address matches no such block and loads.
    EXPECT_EQ(verdict(translation, {"https://cdn.com/b7/ads.png"}), "block");
    EXPECT_EQ(verdict(translation, {"https://cdn.com/ads.png"}), "load");
    EXPECT_EQ(verdict(translation, {"https://x.com/ads.png"}), "block");
}

TEST(NetRequestRulesTest, TranslatesRulesIntoContentBlockerEntries) {
    struct Case {
        const char* name;
        Json rule;
        Json entries;
    };
    // The closing ^ of the filter becomes an optional group before the end: either the address
    // stops here, or a separator follows and then anything.
    const std::string domain = std::string(host) + "ads\\.example\\.com([^a-zA-Z0-9_.%-].*)?$";
    // The entries are compared exactly and in order. Besides the shape of the triggers, the rows
    // pin that domains are lowered (A.com becomes a\.com), that a request domain must be followed
    // by one of / : ? #, and that a rule over two domains gives two entries.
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
         {{"id", 6}, {"action", {{"type", "block"}}}, {"condition", {{"requestDomains", {"x.com", "y.com"}}, {"requestMethods", {"post"}}, {"resourceTypes", {"ping"}}}}},
         {entry({{"url-filter", std::string(host) + "x\\.com[/:?#]"}, {"resource-type", {"ping"}}, {"request-method", "post"}}, "block"),
          entry({{"url-filter", std::string(host) + "y\\.com[/:?#]"}, {"resource-type", {"ping"}}, {"request-method", "post"}}, "block")}},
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
        // Has to stop the test, since the first list is parsed next.
        ASSERT_EQ(translation.filters.size(), 1u) << c.name;
        EXPECT_EQ(Json::parse(translation.filters[0]), c.entries) << c.name << "\n" << translation.filters[0];
    }
}

TEST(NetRequestRulesTest, RefusesWhatItCannotSayAndWhatIsInvalid) {
    struct Case {
        Json rule;
        const char* reason;  // a part of the reason
    };
    // Builds a rule that is valid apart from what a row puts into it, so the reason given can only
    // come from the condition or action under test. Rows about the id or the priority write out
    // the whole rule.
    auto rule = [](Json condition, Json action = {{"type", "block"}}) {
        return Json{{"id", 1}, {"action", action}, {"condition", condition}};
    };
    // The numeric rows sit at the edges of the range 1 to 2147483647: 0 is just below, 2147483648
    // just above. 1.5 is no whole number, and 1e308 fits no integer type, so the range must be
    // checked before any conversion.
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
        {rule({{"urlFilter", "|http://x"}, {"requestDomains", {"a.com"}}}), "anchored"},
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
    // Each rule is translated alone, so the one refusal belongs to it, and no list may be
    // produced, not even an empty one.
    for (const auto& c : cases) {
        auto translation = NetRequestRules::translate(Json::array({c.rule}), base);
        ASSERT_EQ(translation.refused.size(), 1u) << c.rule.dump();
        // Only a part of the reason is compared, which leaves the rest of the wording free to
        // change.
        EXPECT_NE(translation.refused[0].reason.find(c.reason), std::string::npos)
            << c.rule.dump() << " → " << translation.refused[0].reason;
        EXPECT_TRUE(translation.filters.empty()) << c.rule.dump();
    }
}

TEST(NetRequestRulesTest, OrdersByPriorityAndActionSoTheStrongestMatchWins) {
    // One type and no domain conditions keep each rule to a single trigger, so the resulting list
    // shows the order and nothing else.
    auto rule = [](int id, int priority, Json action, const char* filter) {
        return Json{{"id", id}, {"priority", priority}, {"action", action}, {"condition", {{"urlFilter", filter}, {"resourceTypes", {"image"}}}}};
    };
    // Given out of order on purpose, with an allow before a weaker block. The last two share id 4:
    // the first of them is kept and the repeat refused, so its filter must not appear in the
    // order.
    Json rules = {
        rule(1, 2, {{"type", "allow"}}, "a"),
        rule(2, 1, {{"type", "block"}}, "b"),
        rule(3, 3, {{"type", "upgradeScheme"}}, "c"),
        rule(4, 2, {{"type", "block"}}, "d"),
        rule(4, 2, {{"type", "block"}}, "repeat"),
    };
    auto translation = NetRequestRules::translate(rules, base);
    // Each entry is reduced to its filter and action, such as "b:block", so that a failure shows
    // the sequence at a glance.
    std::vector<std::string> order;
    ASSERT_EQ(translation.filters.size(), 1u);
    for (const auto& filter : Json::parse(translation.filters[0]))
        order.push_back(filter["trigger"]["url-filter"].get<std::string>() + ":" + filter["action"]["type"].get<std::string>());
    // Block (1), then block before allow at 2, then an upgrade at 3 that first sets the weaker ones aside.
    EXPECT_EQ(order, (std::vector<std::string>{"b:block", "d:block", "a:ignore-previous-rules", "c:ignore-previous-rules", "c:make-https"}));
    ASSERT_EQ(translation.refused.size(), 1u);
    EXPECT_EQ(translation.refused[0].id, 4);
}

}  // namespace
}  // namespace korvalin
