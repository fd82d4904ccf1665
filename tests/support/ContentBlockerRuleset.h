#pragma once

// A content blocker's static ruleset at the guaranteed number of static rules,
// shaped as converted filter lists are: host blocks, blocks over long lists of
// request domains, blocks limited by initiators, and a few stronger allows.
// Its entries for the engine are more than one engine filter holds.

#include <string>

#include <nlohmann/json.hpp>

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

}  // namespace korvalin::testing
