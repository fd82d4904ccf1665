#pragma once

// A content blocker's static ruleset at the guaranteed number of static rules,
// shaped as converted filter lists are: host blocks, blocks over long lists of
// request domains, blocks limited by initiators, and a few stronger allows.
// Its entries for the engine are more than one engine filter holds.

#include <algorithm>
#include <iterator>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <vector>

namespace korvalin::testing {

struct ContentBlockerRuleset {
    nlohmann::json rules = nlohmann::json::array();
    std::size_t domainEntries = 0;  // domains in all of its domain lists
};

// `early` and `late` are hosts that an early and the last of the request-domain
// rules also block; any address holding "/allowed/" is allowed over every block.
inline ContentBlockerRuleset contentBlockerRuleset(const std::string& early, const std::string& late,
                                                   int count = 30000) {
    using Json = nlohmann::json;
    ContentBlockerRuleset result;
    auto block = [](int id, Json condition) {
        return Json{{"id", id}, {"priority", 1}, {"action", {{"type", "block"}}}, {"condition", condition}};
    };
    auto domains = [&](int id, int size, const char* kind) {
        Json list = Json::array();
        for (int n = 0; n < size; ++n)
            list.push_back(std::string(kind) + std::to_string(id) + "-" + std::to_string(n) + ".example");
        result.domainEntries += list.size();
        return list;
    };
    int lastListed = count - count % 4;
    for (int id = 1; id <= count; ++id) {
        std::string host = "a" + std::to_string(id) + ".example";
        switch (id % 4) {
            case 0: {
                // Every type but the top document, so two entries for each domain.
                auto list = domains(id, 10, "r");
                if (id == 4) list.push_back(early);
                if (id == lastListed) list.push_back(late);
                result.rules.push_back(block(id, {{"requestDomains", list}}));
                break;
            }
            case 1:
                result.rules.push_back(
                    block(id, {{"urlFilter", "||" + host + "^"}, {"excludedInitiatorDomains", domains(id, 4, "e")}}));
                break;
            case 2:
                result.rules.push_back(block(id, {{"urlFilter", "/p" + std::to_string(id) + "/banner"},
                                                  {"initiatorDomains", domains(id, 1, "i")}}));
                break;
            default:
                result.rules.push_back(
                    block(id, {{"urlFilter", "||" + host + "^"}, {"resourceTypes", {"script", "image", "sub_frame"}}}));
        }
    }
    // Replace some of the plain blocks by allows of higher priority, as exception lists add.
    for (int id = 3; id <= count; id += 400) {
        result.rules[id - 1] = {
            {"id", id},
            {"priority", 2},
            {"action", {{"type", "allow"}}},
            {"condition", {{"urlFilter", id == 3 ? std::string("/allowed/") : "/allowed" + std::to_string(id) + "/"}}}};
    }
    return result;
}

// A content blocker shaped as the public ones converted from filter lists are,
// at `scale` 1 about 18,000 rules: hosts with paths, wildcards and separators
// after them, filters on any host, long request-domain lists (over 100,000
// domains in all), blocks limited by initiators, blocks with excluded request
// domains, a few regular expressions, allows of a higher priority (most for
// some initiators), blocks of a higher priority still, and redirects and header
// changes, all on names drawn at random as real ones are, not in a pattern a
// compiler could fold. `blocked` is a host an early domain rule blocks and
// `late` one the last blocks; any address holding "/allowed/" is allowed over
// every block of the usual priority.
inline ContentBlockerRuleset contentBlockerOfManySites(const std::string& blocked, const std::string& late,
                                                       double scale = 1) {
    using Json = nlohmann::json;
    ContentBlockerRuleset result;
    std::mt19937 random(66);
    auto pick = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
    auto count = [&](int full) { return std::max(1, static_cast<int>(full * scale)); };
    auto letters = [&](std::size_t from, std::size_t to) {
        std::string text;
        for (std::size_t n = from + pick(to - from + 1); n > 0; --n) text += static_cast<char>('a' + pick(26));
        return text;
    };
    static const char* const tlds[] = {"com", "net", "org", "io", "ru", "de", "fr", "co.uk", "info", "xyz", "tv", "pl"};
    // Filters share words, as the real ones do ("/ads/", "-banner.", "track"), which is what
    // makes their automata large.
    static const char* const words[] = {
        "ads",        "adv",      "advert",     "banner",     "track",       "tracking", "pixel",  "stats",
        "analytics",  "promo",    "sponsor",    "collect",    "metrics",     "tag",      "popup",  "widget",
        "count",      "counter",  "log",        "event",      "affiliate",   "click",    "beacon", "prebid",
        "ad",         "adserver", "vast",       "video",      "player",      "sdk",      "api",    "v1",
        "v2",         "js",       "lib",        "static",     "assets",      "cdn",      "core",   "min",
        "wp-content", "plugins",  "themes",     "modules",    "public",      "dist",     "loader", "frame",
        "iframe",     "serve",    "impression", "conversion", "fingerprint", "consent",  "cookie", "social",
        "share",      "native",   "display",    "sync"};
    static const char* const separators[] = {"/", "/", "-", "_", "."};
    static const char* const endings[] = {".js", ".gif", ".min.js", ".php?", "/", ".html", "?id=", ".", "="};
    auto word = [&] { return std::string(words[pick(std::size(words))]); };
    auto host = [&] {
        std::string name = letters(4, 12);
        if (pick(3) == 0) name = (pick(2) == 0 ? word() : letters(2, 6)) + "." + name;
        return name + "." + tlds[pick(std::size(tlds))];
    };
    // A path as filters write them: two to four words, now and then a name of its own.
    auto path = [&] {
        std::string text = "/" + word();
        for (std::size_t n = 1 + pick(3); n > 0; --n)
            text += separators[pick(std::size(separators))] + (pick(4) == 0 ? letters(3, 7) : word());
        return text + endings[pick(std::size(endings))];
    };
    auto hosts = [&](std::size_t size) {
        Json list = Json::array();
        for (; size > 0; --size) list.push_back(host());
        return list;
    };
    int id = 0;
    auto add = [&](Json condition, int priority, const char* type = "block") {
        Json action = {{"type", type}};
        if (std::string(type) == "redirect")
            action["redirect"] = {{"extensionPath", "/resources/" + letters(4, 9) + ".js"}};
        if (std::string(type) == "modifyHeaders")
            action["responseHeaders"] = Json::array({{{"header", "set-cookie"}, {"operation", "remove"}}});
        result.rules.push_back(
            {{"id", ++id}, {"priority", priority}, {"action", action}, {"condition", std::move(condition)}});
    };
    auto typed = [&](Json condition, std::size_t oneIn) {
        static const char* const types[] = {"script", "image", "sub_frame", "xmlhttprequest", "stylesheet", "ping"};
        if (pick(oneIn) == 0) condition["resourceTypes"] = {types[pick(std::size(types))]};
        return condition;
    };
    auto domainList = [&](std::size_t size, const std::string& extra) {
        Json list = hosts(size);
        if (!extra.empty()) list.push_back(extra);
        result.domainEntries += list.size();
        return list;
    };

    // Long lists of request domains, a few of them most of the domains.
    for (int size : {44000, 43000, 5500, 3800, 3400, 1600, 1200, 430, 220, 100}) {
        Json condition = {{"requestDomains", domainList(count(size), size == 44000 ? blocked : "")}};
        if (size < 5000 && size % 3 == 0) condition["domainType"] = "thirdParty";
        add(condition, 10);
    }
    std::vector<std::string> blockedHosts;  // the allows are on some of them, as exceptions are
    for (int n = 0, hostRules = count(6600); n < hostRules; ++n) {
        blockedHosts.push_back(host());
        Json condition = typed({{"urlFilter", "||" + blockedHosts.back() + path()}}, 12);
        if (pick(50) == 0) condition["initiatorDomains"] = hosts(1 + pick(3));
        add(condition, 10);
    }
    for (int n = 0, anyHost = count(5000); n < anyHost; ++n) {
        Json condition = typed({{"urlFilter", path()}}, 4);
        if (pick(50) == 0) condition["excludedInitiatorDomains"] = hosts(1 + pick(4));
        if (pick(70) == 0) condition["initiatorDomains"] = hosts(1 + pick(3));
        add(condition, 10);
    }
    // Wildcards and separators after a host or a path, which the engine cannot fold into others.
    for (int n = 0, wildcards = count(1200); n < wildcards; ++n)
        add(typed({{"urlFilter", "||" + host() + "/" + letters(3, 8) + "*" + path()}}, 4), 10);
    for (int n = 0, wildcards = count(500); n < wildcards; ++n)
        add(typed({{"urlFilter", path() + "*" + letters(2, 6) + "^"}}, 3), 10);
    for (int n = 0, separated = count(300); n < separated; ++n)
        add({{"urlFilter", "||" + host() + (pick(2) == 0 ? "^" : path() + "^")}}, 10);
    for (int n = 0, expressions = count(10); n < expressions; ++n)
        add({{"regexFilter", "^https?://[a-z]+\\." + letters(5, 9) + "\\.com/[a-z0-9]+/" + letters(4, 8)}}, 10);
    // Blocks for a few initiators except some request domains, and a few on any initiator.
    for (int n = 0, excepted = count(135); n < excepted; ++n)
        add({{"initiatorDomains", hosts(2 + pick(6))},
             {"excludedRequestDomains", hosts(1 + pick(12))},
             {"resourceTypes", {pick(4) == 0 ? "sub_frame" : "script"}},
             {"domainType", "thirdParty"}},
            10);
    for (int n = 0, excepted = count(15); n < excepted; ++n) {
        auto filter = n % 2 == 0 ? "||" + letters(5, 12) + "." : "/" + letters(5, 9) + ".js|";
        add({{"urlFilter", filter}, {"excludedRequestDomains", hosts(1 + pick(4))}}, 10);
    }
    // Allows of a higher priority, most for the pages of some initiators.
    add({{"urlFilter", "/allowed/"}}, 30, "allow");
    for (int n = 0, allows = count(2100); n < allows; ++n) {
        auto on = pick(3) == 0 ? host() : blockedHosts[pick(blockedHosts.size())];
        auto filter = "||" + on + (pick(4) == 0 ? "/" + letters(3, 8) + "*" + path() : path());
        Json condition = typed({{"urlFilter", filter}}, 2);
        if (pick(3) != 0) condition["initiatorDomains"] = hosts(1 + pick(3));
        add(condition, 30, "allow");
    }
    for (int n = 0, allows = count(330); n < allows; ++n)
        add(typed({{"requestDomains", domainList(1, "")}, {"initiatorDomains", hosts(1 + pick(3))}}, 2), 30, "allow");
    for (int n = 0, allows = count(11); n < allows; ++n) add({{"urlFilter", path()}}, 1, "allow");
    // Blocks over the allows, on some initiators.
    for (int n = 0, strong = count(150); n < strong; ++n)
        add(typed({{"urlFilter", "||" + host() + path()}, {"initiatorDomains", hosts(1 + pick(3))}}, 2), 40);
    add({{"initiatorDomains", hosts(3)}, {"excludedRequestDomains", hosts(count(28))}}, 40);
    // What the engine cannot do: redirects and header changes.
    for (int n = 0, redirects = count(860); n < redirects; ++n)
        add({{"urlFilter", "||" + host() + path()}}, pick(2) == 0 ? 11 : 41, "redirect");
    for (int n = 0, headers = count(50); n < headers; ++n) add({{"urlFilter", path()}}, 1, "modifyHeaders");
    Json last = {{"requestDomains", domainList(count(40), late)}};
    add(last, 10);
    return result;
}

}  // namespace korvalin::testing
