#pragma once

// A content blocker's static ruleset at the guaranteed number of static rules,
// shaped as converted filter lists are: host blocks, blocks over long lists of
// request domains, blocks limited by initiators, and a few stronger allows.
// Its entries for the engine are more than one engine filter holds.

#include <algorithm>
#include <nlohmann/json.hpp>
#include <string>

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

// A content blocker shaped as the public ones converted from filter lists are:
// at `scale` 1, 18,000 rules whose domain lists and types expand to over
// 120,000 engine entries, 2,000 of them exceptions (most on the hosts of the
// blocks they undo, some on any host), on thousands of sites. `blocked` is a
// host an early domain rule blocks and `late` one the last blocks; any address
// holding "/allowed/" is allowed over every block.
inline ContentBlockerRuleset contentBlockerOfManySites(const std::string& blocked, const std::string& late,
                                                       double scale = 1) {
    using Json = nlohmann::json;
    ContentBlockerRuleset result;
    auto count = [&](int full) { return std::max(1, static_cast<int>(full * scale)); };
    int id = 0;
    auto add = [&](Json condition, int priority = 1, const char* type = "block") {
        result.rules.push_back(
            {{"id", ++id}, {"priority", priority}, {"action", {{"type", type}}}, {"condition", std::move(condition)}});
    };
    int domainRules = count(900);
    for (int n = 0; n < domainRules; ++n) {
        Json list = Json::array();
        for (int d = 0; d < 100; ++d) list.push_back("r" + std::to_string(n) + "-" + std::to_string(d) + ".example");
        if (n == 0) list.push_back(blocked);
        if (n == domainRules - 1) list.push_back(late);
        result.domainEntries += list.size();
        // A third without a type list: every type but the top document, two entries per domain.
        Json condition = {{"requestDomains", list}};
        if (n % 3 != 0) condition["resourceTypes"] = {"script", "image", "xmlhttprequest", "ping"};
        add(condition);
    }
    int hosts = count(14100);
    for (int n = 0; n < hosts; ++n) {
        Json condition = {{"urlFilter", "||h" + std::to_string(n) + ".example^"},
                          {"resourceTypes", {"script", "image", "sub_frame"}}};
        if (n % 10 == 0) condition["excludedInitiatorDomains"] = {"site" + std::to_string(n) + ".example"};
        if (n % 200 == 0) {
            // An exception of the rule alone, on a host below it.
            condition["urlFilter"] = "/x/";
            condition["requestDomains"] = {"h" + std::to_string(n) + ".example"};
            condition["excludedRequestDomains"] = {"cdn.h" + std::to_string(n) + ".example"};
        }
        add(condition);
    }
    for (int n = 0, generic = count(1000); n < generic; ++n)
        add({{"urlFilter", "/ad" + std::to_string(n) + "/banner"}});
    add({{"urlFilter", "/allowed/"}}, 3, "allow");
    for (int n = 1, anywhere = count(200); n < anywhere; ++n)
        add({{"urlFilter", "/allowed" + std::to_string(n) + "/"}}, 2, "allow");
    for (int n = 0, onHosts = count(1800); n < onHosts; ++n)
        add({{"urlFilter", "||h" + std::to_string(n * 7 % hosts) + ".example/ok/"}}, 2, "allow");
    return result;
}

}  // namespace korvalin::testing
