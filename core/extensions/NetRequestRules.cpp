#include "extensions/NetRequestRules.h"

#include "extensions/ContentFilterParts.h"

#include <algorithm>
#include <array>
#include <map>
#include <set>

namespace korvalin {

namespace {

using Json = nlohmann::json;

// A reason a rule cannot be translated; caught per rule.
struct Refused {
    std::string reason;
};

const std::map<std::string, int, std::less<>>& actionRanks() {
    // At equal priority the later (higher) rank wins.
    static const std::map<std::string, int, std::less<>> ranks = {
        {"modifyHeaders", 0}, {"redirect", 1}, {"upgradeScheme", 2}, {"block", 3}, {"allowAllRequests", 4}, {"allow", 5},
    };
    return ranks;
}

// The interface's resource types, and what the content-blocker format calls them.
const std::map<std::string, std::string, std::less<>>& resourceTypeNames() {
    static const std::map<std::string, std::string, std::less<>> names = {
        {"main_frame", "document"}, {"sub_frame", "document"}, {"stylesheet", "style-sheet"},
        {"script", "script"},       {"image", "image"},        {"font", "font"},
        {"object", "other"},        {"xmlhttprequest", "fetch"}, {"ping", "ping"},
        {"csp_report", "csp-report"}, {"media", "media"},      {"websocket", "websocket"},
        {"webtransport", "other"},  {"webbundle", "other"},    {"other", "other"},
    };
    return names;
}

const std::set<std::string, std::less<>> requestMethods = {"connect", "delete", "get",  "head", "options",
                                                          "patch",   "post",   "put", "other"};

// Characters a URL may hold that mean something in the expression language.
bool isSpecial(char c) {
    return std::string_view(".?+*()[]{}\\$|^/").find(c) != std::string_view::npos;
}

bool isASCII(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return c > 0x1f && c < 0x7f; });
}

std::string escaped(std::string_view text) {
    std::string result;
    for (char c : text) {
        if (isSpecial(c)) result += '\\';
        result += c;
    }
    return result;
}

// The start of an address up to where its host begins, past any user info,
// with any labels below the domain that follows.
constexpr const char* hostStart = "^[^:]+://+([^/?#@]*@)?([^/:?#@]*\\.)?";

// Matches the start of an address up to a host that is `domain` or below it.
std::string hostPrefix(std::string_view domain) { return hostStart + escaped(domain); }

// Whether `a` is `b` or below it.
bool isWithin(std::string_view a, std::string_view b) {
    return a == b || (a.size() > b.size() && a.ends_with(b) && a[a.size() - b.size() - 1] == '.');
}

const Json* member(const Json& object, const char* key) {
    auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

std::vector<std::string> stringList(const Json& object, const char* key) {
    std::vector<std::string> result;
    if (auto list = member(object, key); list && list->is_array())
        for (const auto& item : *list)
            if (item.is_string()) result.push_back(item.get<std::string>());
    return result;
}

// `domains` and `excludedDomains` are the older names of the initiator lists.
std::vector<std::string> initiators(const Json& condition, const char* key, const char* older) {
    auto result = stringList(condition, key);
    if (result.empty()) result = stringList(condition, older);
    return result;
}

std::string lowerDomain(const std::string& domain) {
    std::string result = domain;
    for (auto& c : result)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return result;
}

Json domainList(const std::vector<std::string>& domains) {
    Json list = Json::array();
    for (const auto& domain : domains) list.push_back("*" + lowerDomain(domain));
    return list;
}

// The resource types a rule matches, as content-blocker triggers: documents of
// the top and of child frames differ only in their load context.
struct TypeGroup {
    std::vector<std::string> types;
    std::optional<std::string> loadContext;
};

std::vector<TypeGroup> typeGroups(const Json& condition, bool allowAll) {
    std::set<std::string> wanted;
    if (member(condition, "resourceTypes")) {
        for (const auto& type : stringList(condition, "resourceTypes")) wanted.insert(type);
    } else {
        for (const auto& [type, name] : resourceTypeNames()) wanted.insert(type);
        auto excluded = stringList(condition, "excludedResourceTypes");
        // Without either list every type but the top document is meant.
        if (!member(condition, "excludedResourceTypes")) excluded.push_back("main_frame");
        for (const auto& type : excluded) wanted.erase(type);
    }
    for (const auto& type : wanted)
        if (!resourceTypeNames().count(type)) throw Refused{"unknown resource type \"" + type + "\""};
    if (wanted.empty()) throw Refused{"no resource type left"};
    bool main = wanted.count("main_frame") > 0;
    bool sub = wanted.count("sub_frame") > 0;
    std::vector<TypeGroup> groups;
    if (allowAll) {
        // The frame kinds are the whole condition here.
        if (main) groups.push_back({{}, std::string("top-frame")});
        if (sub) groups.push_back({{}, std::string("child-frame")});
        return groups;
    }
    std::set<std::string> others;
    for (const auto& type : wanted)
        if (type != "main_frame" && type != "sub_frame") others.insert(resourceTypeNames().at(type));
    if (main && sub) others.insert("document");
    if (!others.empty()) groups.push_back({{others.begin(), others.end()}, std::nullopt});
    if (main != sub) groups.push_back({{"document"}, std::string(main ? "top-frame" : "child-frame")});
    return groups;
}

std::string siteOf(const std::string& domain) { return ContentFilterParts::siteOf(domain); }

// The site every address a `||` filter matches is on, when its host ends where written.
std::string anchoredSite(std::string_view filter) {
    if (!filter.starts_with("||")) return "";
    filter.remove_prefix(2);
    auto end = filter.find_first_of("^/:?|*");
    if (end == std::string_view::npos || filter[end] == '*' || end == 0) return "";
    return siteOf(std::string(filter.substr(0, end)));
}

bool isHostChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '_';
}

// The start of an address up to where its host begins, without the labels below.
constexpr const char* authorityStart = "^[^:]+://+([^/?#@]*@)?";
constexpr const char* hostEnd = "[/:?#]";

// Where a filter matching anywhere in the address meets a host at or below
// `domain`: it may start after the host, at the character that ends it, or in
// the scheme or the host when it starts with host characters.
std::vector<std::string> withinDomain(const std::string& domain, const std::string& base,
                                      std::optional<std::string_view> urlFilter) {
    std::string rest = base.starts_with(".*") ? base.substr(2) : base;
    std::vector<std::string> result{hostPrefix(domain) + hostEnd + ".*" + rest};
    if (!urlFilter) {
        // An expression starting with the character that ends a host may start there.
        if (rest.starts_with("\\/") || rest.starts_with("\\?") || rest.starts_with("/") || rest.starts_with(":") ||
            rest.starts_with("#"))
            result.push_back(hostPrefix(domain) + rest);
        return result;
    }
    std::string_view filter = *urlFilter;
    while (filter.starts_with("*")) filter.remove_prefix(1);
    if (filter.empty()) return result;
    char first = filter[0];
    if (first == '/' || first == '?' || first == ':' || first == '#' || first == '^') {
        result.push_back(hostPrefix(domain) + rest);
        return result;
    }
    if (!isHostChar(first)) return result;
    // The host characters it starts with, and what follows them.
    std::size_t run = 0;
    while (run < filter.size() && isHostChar(filter[run])) ++run;
    auto word = lowerDomain(std::string(filter.substr(0, run)));
    auto after = filter.substr(run);
    std::string dotted = "." + domain;
    const std::string any = "[^/:?#@]*";
    if (after.empty()) {
        // All of it in the scheme, below the domain, across into it, or in the domain itself.
        result.push_back(std::string("^[^:]*") + escaped(word) + "[^:]*://+([^/?#@]*@)?([^/:?#@]*\\.)?" +
                         escaped(domain) + hostEnd);
        result.push_back(authorityStart + any + escaped(word) + any + escaped(dotted) + hostEnd);
        for (std::size_t k = 1; k < word.size() && k <= dotted.size(); ++k)
            if (word.compare(word.size() - k, k, dotted, 0, k) == 0)
                result.push_back(authorityStart + any + escaped(word.substr(0, word.size() - k)) + escaped(dotted) +
                                 hostEnd);
        if (domain.find(word) != std::string::npos) {
            result.push_back(hostPrefix(domain) + hostEnd);
        } else if (dotted.find(word) != std::string::npos) {
            result.push_back(authorityStart + std::string("[^/:?#@]+") + escaped(dotted) + hostEnd);
        }
        return result;
    }
    // Host characters followed by what ends a host: they end the host, and the rest starts there.
    if (std::string_view("/?:#^").find(after[0]) == std::string_view::npos) return result;
    auto tail = NetRequestRules::urlFilterExpression(after);
    if (!tail) return result;
    if (domain.ends_with(word)) {
        result.push_back(hostPrefix(domain) + *tail);
    } else if (word.ends_with(dotted)) {
        result.push_back(authorityStart + any + escaped(word) + *tail);
    }
    return result;
}

// One address expression and the site all its addresses are on (none when they may be on any).
struct Address {
    std::string expression;
    std::string site;
};

// The address expressions of a rule: some per request domain, or one.
std::vector<Address> addressExpressions(const Json& condition, const std::vector<std::string>& domains) {
    std::string base = ".*";
    std::string site;
    std::optional<std::string> urlFilter;
    if (auto filter = member(condition, "urlFilter")) {
        urlFilter = filter->get<std::string>();
        auto expression = NetRequestRules::urlFilterExpression(*urlFilter);
        if (!expression) throw Refused{"urlFilter cannot be expressed"};
        base = *expression;
        site = anchoredSite(*urlFilter);
    } else if (auto regex = member(condition, "regexFilter")) {
        auto text = regex->get<std::string>();
        if (auto why = NetRequestRules::unsupportedRegex(text)) throw Refused{"regexFilter: " + *why};
        base = text;
    }
    if (domains.empty()) return {{base, site}};
    if (base.starts_with("^")) throw Refused{"requestDomains with a filter anchored at the start"};
    std::vector<Address> result;
    for (const auto& domain : domains) {
        auto lower = lowerDomain(domain);
        if (base == ".*") {
            result.push_back({hostPrefix(lower) + hostEnd, siteOf(lower)});
            continue;
        }
        // The filter is matched against the whole address, the domain separately.
        for (auto& expression : withinDomain(lower, base, urlFilter)) result.push_back({expression, siteOf(lower)});
    }
    return result;
}

Json redirectJSON(const Json& redirect, std::string_view baseURL, bool hasRegex) {
    if (auto url = member(redirect, "url"); url && url->is_string()) return {{"url", *url}};
    if (auto path = member(redirect, "extensionPath"); path && path->is_string()) {
        // The engine has no base URL for our filters: the path becomes an address.
        auto text = path->get<std::string>();
        return {{"url", std::string(baseURL) + text.substr(1)}};
    }
    if (auto substitution = member(redirect, "regexSubstitution"); substitution && substitution->is_string()) {
        if (!hasRegex) throw Refused{"regexSubstitution without regexFilter"};
        return {{"regex-substitution", *substitution}};
    }
    if (auto transform = member(redirect, "transform"); transform && transform->is_object()) {
        Json result = Json::object();
        for (const char* key : {"scheme", "host", "port", "path", "query", "fragment", "username", "password"})
            if (auto value = member(*transform, key); value && value->is_string()) result[key] = *value;
        if (auto query = member(*transform, "queryTransform"); query && query->is_object()) {
            Json queryResult = Json::object();
            if (auto remove = member(*query, "removeParams"); remove && remove->is_array())
                queryResult["remove-parameters"] = *remove;
            if (auto add = member(*query, "addOrReplaceParams"); add && add->is_array()) {
                Json parameters = Json::array();
                for (const auto& parameter : *add) {
                    if (!parameter.is_object()) continue;
                    Json entry = {{"key", parameter.value("key", "")}, {"value", parameter.value("value", "")}};
                    if (parameter.value("replaceOnly", false)) entry["replace-only"] = true;
                    parameters.push_back(entry);
                }
                queryResult["add-or-replace-parameters"] = parameters;
            }
            result["query-transform"] = queryResult;
        }
        return {{"transform", result}};
    }
    throw Refused{"redirect names no target"};
}

// One translated rule: its content-blocker entries and the action kind they
// carry. A rule with exceptions the trigger cannot hold is `isolated`: its
// exceptions set aside every earlier entry of their filter, so it needs a
// filter of its own.
struct Entries {
    std::string kind;
    std::vector<Json> entries;
    std::vector<std::string> sites;  // for each entry, the site of the addresses it matches, or none
    bool isolated = false;
    void add(Json entry, std::string site) {
        entries.push_back(std::move(entry));
        sites.push_back(std::move(site));
    }
};

// The excluded domains that can meet the included ones; all of them without any included.
std::vector<std::string> overlapping(const std::vector<std::string>& excluded, const std::vector<std::string>& included) {
    if (included.empty()) return excluded;
    std::vector<std::string> result;
    for (const auto& domain : excluded) {
        auto e = lowerDomain(domain);
        if (std::any_of(included.begin(), included.end(), [&](const std::string& i) {
                auto d = lowerDomain(i);
                return isWithin(e, d) || isWithin(d, e);
            }))
            result.push_back(domain);
    }
    return result;
}

Entries translateRule(const Json& rule, std::string_view baseURL, const std::set<std::string>& earlierKinds) {
    const Json& condition = rule.at("condition");
    const Json& action = rule.at("action");
    auto type = action.at("type").get<std::string>();
    if (type == "modifyHeaders") throw Refused{"the engine does not modify headers"};
    // The engine takes redirect entries but leaves the requests as they were.
    if (type == "redirect") throw Refused{"the engine does not redirect requests"};
    for (const char* key : {"tabIds", "excludedTabIds"})
        if (member(condition, key)) throw Refused{std::string(key) + " cannot be told apart by the engine"};
    for (const char* key : {"responseHeaders", "excludedResponseHeaders"})
        if (member(condition, key)) throw Refused{std::string(key) + " are not seen by the engine"};
    if (member(condition, "excludedRequestMethods")) throw Refused{"excludedRequestMethods cannot be expressed"};

    bool allowAll = type == "allowAllRequests";
    bool caseSensitive = condition.value("isUrlFilterCaseSensitive", false);
    auto included = initiators(condition, "initiatorDomains", "domains");
    auto requestDomains = stringList(condition, "requestDomains");
    // Exclusions outside what the rule includes change nothing.
    auto excluded = overlapping(initiators(condition, "excludedInitiatorDomains", "excludedDomains"), included);
    auto excludedRequestDomains = overlapping(stringList(condition, "excludedRequestDomains"), requestDomains);
    auto methods = stringList(condition, "requestMethods");
    for (const auto& method : methods)
        if (!requestMethods.count(method) || method == "other") throw Refused{"request method \"" + method + "\""};
    if (methods.empty()) methods.push_back("");

    Json act;
    if (type == "block") {
        act = {{"type", "block"}};
    } else if (type == "allow" || allowAll) {
        act = {{"type", "ignore-previous-rules"}};
    } else if (type == "upgradeScheme") {
        act = {{"type", "make-https"}};
    } else if (type == "redirect") {
        act = {{"type", "redirect"},
               {"redirect", redirectJSON(action.at("redirect"), baseURL, member(condition, "regexFilter"))}};
    }
    Json loadType;
    if (auto domainType = member(condition, "domainType"); domainType && domainType->is_string())
        loadType = Json::array({*domainType == "firstParty" ? "first-party" : "third-party"});

    auto addresses = addressExpressions(condition, requestDomains);
    auto groups = typeGroups(condition, allowAll);
    Entries result;
    result.kind = type;
    // A block overrides whatever came before by itself.
    bool setAside = act["type"] != "ignore-previous-rules" && type != "block" &&
                    std::any_of(earlierKinds.begin(), earlierKinds.end(), [&](const auto& kind) { return kind != type; });

    auto trigger = [&](const std::string& address, const TypeGroup& group, const std::string& method) {
        Json t = {{"url-filter", address}};
        if (caseSensitive) t["url-filter-is-case-sensitive"] = true;
        if (!group.types.empty()) t["resource-type"] = group.types;
        if (!loadType.is_null()) t["load-type"] = loadType;
        if (!method.empty()) t["request-method"] = method;
        return t;
    };

    if (allowAll) {
        // Everything a frame whose address matches loads, the frame's document included.
        if (!included.empty() || !excluded.empty() || !excludedRequestDomains.empty())
            throw Refused{"allowAllRequests with domain conditions"};
        // These describe how the frame itself was requested, which the engine does not keep.
        if (member(condition, "requestMethods")) throw Refused{"allowAllRequests with requestMethods"};
        if (!loadType.is_null()) throw Refused{"allowAllRequests with domainType"};
        for (const auto& address : addresses) {
            for (const auto& group : groups) {
                Json t = {{"url-filter", ".*"}};
                const char* key = group.loadContext == "top-frame" ? "if-top-url" : "if-frame-url";
                t[key] = Json::array({address.expression});
                if (caseSensitive)
                    t[group.loadContext == "top-frame" ? "top-url-filter-is-case-sensitive" : "frame-url-filter-is-case-sensitive"] = true;
                result.add({{"trigger", t}, {"action", act}}, "");
            }
        }
        return result;
    }

    bool exceptInitiators = !included.empty() && !excluded.empty();
    if (exceptInitiators && type == "allow") throw Refused{"allow with both initiator lists"};
    if (!excludedRequestDomains.empty() && type == "allow") throw Refused{"allow with excludedRequestDomains"};
    result.isolated = exceptInitiators || !excludedRequestDomains.empty();
    // An upgrade must set weaker blocks aside where it applies, which its exceptions would have to narrow.
    if (result.isolated && setAside)
        throw Refused{"upgradeScheme with both initiator lists or excludedRequestDomains over other rules"};
    // Every trigger of some addresses: one per type group and request method.
    auto triggers = [&](const std::vector<Address>& list) {
        std::vector<std::pair<Json, std::string>> made;
        for (const auto& address : list)
            for (const auto& group : groups)
                for (const auto& method : methods) {
                    Json t = trigger(address.expression, group, method);
                    if (group.loadContext) t["load-context"] = Json::array({*group.loadContext});
                    made.push_back({t, address.site});
                }
        return made;
    };
    auto withInitiators = [&](Json t) {
        if (!included.empty()) {
            t["if-domain"] = domainList(included);
        } else if (!excluded.empty()) {
            t["unless-domain"] = domainList(excluded);
        }
        return t;
    };
    for (const auto& [made, site] : triggers(addresses)) {
        auto t = withInitiators(made);
        if (setAside) result.add({{"trigger", t}, {"action", {{"type", "ignore-previous-rules"}}}}, site);
        result.add({{"trigger", t}, {"action", act}}, site);
    }
    // Exceptions the trigger cannot hold undo the rule where they apply, after it in its filter:
    // an excluded request domain wherever its addresses are, an excluded initiator where the rule applies.
    Json asideAction = {{"type", "ignore-previous-rules"}};
    std::vector<Address> excludedHosts;
    for (const auto& domain : excludedRequestDomains)
        excludedHosts.push_back({hostPrefix(lowerDomain(domain)) + hostEnd, siteOf(domain)});
    for (const auto& [made, site] : triggers(excludedHosts))
        result.add({{"trigger", withInitiators(made)}, {"action", asideAction}}, site);
    if (exceptInitiators)
        for (auto [made, site] : triggers(addresses)) {
            made["if-domain"] = domainList(excluded);
            result.add({{"trigger", made}, {"action", asideAction}}, site);
        }
    return result;
}

bool isDomainList(const Json& value) {
    return value.is_array() && !value.empty() &&
           std::all_of(value.begin(), value.end(), [](const Json& item) {
               return item.is_string() && !item.get<std::string>().empty() && isASCII(item.get<std::string>());
           });
}

}  // namespace

std::optional<std::string> NetRequestRules::urlFilterExpression(std::string_view filter) {
    if (filter.empty() || !isASCII(filter)) return std::nullopt;
    std::string result;
    if (filter.starts_with("||")) {
        result = hostStart;
        filter.remove_prefix(2);
    } else if (filter.starts_with("|")) {
        result = "^";
        filter.remove_prefix(1);
    }
    bool anchoredEnd = filter.ends_with("|");
    if (anchoredEnd) filter.remove_suffix(1);
    // A separator: anything but a letter, a digit or one of _ - . %.
    constexpr const char* separator = "[^a-zA-Z0-9_.%-]";
    for (std::size_t i = 0; i < filter.size(); ++i) {
        char c = filter[i];
        if (c == '*') {
            if (!result.ends_with(".*")) result += ".*";
        } else if (c == '^') {
            if (filter.find_first_not_of("*^", i) == std::string_view::npos) {
                // Separators with nothing but wildcards after them also match the end of the
                // address; with no alternatives in the expression language, each is an optional
                // separator-and-rest, nested from the end.
                std::string tail = anchoredEnd ? "" : ".*";
                for (std::size_t j = filter.size(); j-- > i;) {
                    if (filter[j] == '*') {
                        if (!tail.starts_with(".*")) tail = ".*" + tail;
                    } else {
                        tail = std::string("(") + separator + tail + ")?";
                    }
                }
                return result + tail + "$";
            }
            result += separator;
        } else if (c == '|') {
            return std::nullopt;
        } else {
            if (isSpecial(c)) result += '\\';
            result += c;
        }
    }
    if (anchoredEnd) result += '$';
    if (result.empty()) result = ".*";
    return result;
}

std::optional<std::string> NetRequestRules::unsupportedRegex(std::string_view regex) {
    if (regex.empty()) return "it is empty";
    if (!isASCII(regex)) return "only ASCII characters are supported";
    bool inClass = false;
    int depth = 0;
    // What the last token was, for where a repetition may stand.
    enum class Last { nothing, atom, repetition, lazy } last = Last::nothing;
    int classChar = -1, rangeFrom = -1;  // in a class: the last character, and a range's start; -1 for none
    for (std::size_t i = 0; i < regex.size(); ++i) {
        char c = regex[i];
        if (c == '\\') {
            if (i + 1 >= regex.size()) return "it ends in a backslash";
            char next = regex[++i];
            if ((next >= 'a' && next <= 'z') || (next >= 'A' && next <= 'Z') || (next >= '0' && next <= '9'))
                return std::string("the class or reference \\") + next + " is not supported";
            if (!inClass) last = Last::atom;
            if (inClass && rangeFrom >= 0) {
                if (next < rangeFrom) return std::string("a reversed range ") + char(rangeFrom) + "-" + next;
                rangeFrom = classChar = -1;
            } else if (inClass) {
                classChar = next;
            }
            continue;
        }
        if (inClass) {
            if (c == ']') {
                inClass = false;
                last = Last::atom;
            } else if (rangeFrom >= 0) {
                // The engine's compiler refuses a range whose end comes before its start.
                if (c < rangeFrom) return std::string("a reversed range ") + char(rangeFrom) + "-" + c;
                rangeFrom = classChar = -1;
            } else if (c == '-' && classChar >= 0 && i + 1 < regex.size() && regex[i + 1] != ']') {
                rangeFrom = classChar;
            } else {
                classChar = c;
            }
            continue;
        }
        if (c == '[') {
            inClass = true;
            classChar = rangeFrom = -1;
            // A leading ] or ^] belongs to the class.
            if (i + 1 < regex.size() && regex[i + 1] == '^') ++i;
            if (i + 1 < regex.size() && regex[i + 1] == ']') classChar = regex[++i];
        } else if (c == '|') {
            return "alternatives are not supported";
        } else if (c == '{') {
            return "counted repetitions are not supported";
        } else if (c == '^' && i != 0) {
            return "^ only at the start";
        } else if (c == '^') {
            last = Last::nothing;
        } else if (c == '$' && i + 1 != regex.size()) {
            return "$ only at the end";
        } else if (c == '(' && i + 1 < regex.size() && regex[i + 1] == '?') {
            return "group modifiers are not supported";
        } else if (c == '(') {
            ++depth;
            last = Last::nothing;
        } else if (c == ')') {
            if (--depth < 0) return "a ) without its (";
            last = Last::atom;
        } else if (c == '*' || c == '+' || c == '?') {
            // A ? right after a repetition makes it lazy; anything else needs something to repeat.
            if (c == '?' && last == Last::repetition) {
                last = Last::lazy;
            } else if (last != Last::atom) {
                return std::string("nothing to repeat before ") + c;
            } else {
                last = Last::repetition;
            }
        } else {
            last = Last::atom;
        }
    }
    if (inClass) return "an unclosed class";
    if (depth > 0) return "a ( without its )";
    return std::nullopt;
}

std::optional<std::string> NetRequestRules::invalid(const Json& rule) {
    if (!rule.is_object()) return "A rule must be an object.";
    auto id = member(rule, "id");
    if (!id || !id->is_number_integer() || id->get<std::int64_t>() < 1 || id->get<std::int64_t>() > maxRuleID)
        return "A rule needs an integer id from 1 to " + std::to_string(maxRuleID) + ".";
    std::string name = "Rule with id " + std::to_string(id->get<std::int64_t>());
    // Priorities are 32-bit integers like ids; a number past that (1e308) is no integer priority at all.
    if (auto priority = member(rule, "priority");
        priority && (!priority->is_number_integer() || priority->get<std::int64_t>() < 1 ||
                     priority->get<std::int64_t>() > maxRuleID))
        return name + " needs an integer priority from 1 to " + std::to_string(maxRuleID) + ".";
    auto action = member(rule, "action");
    auto type = action && action->is_object() ? member(*action, "type") : nullptr;
    if (!type || !type->is_string() || !actionRanks().count(type->get<std::string>()))
        return name + " does not specify a valid action type.";
    auto condition = member(rule, "condition");
    if (!condition || !condition->is_object()) return name + " does not specify a condition.";
    auto urlFilter = member(*condition, "urlFilter");
    auto regexFilter = member(*condition, "regexFilter");
    if (urlFilter && regexFilter) return name + " specifies both urlFilter and regexFilter.";
    if (urlFilter && (!urlFilter->is_string() || urlFilter->get<std::string>().empty()))
        return name + " has an empty urlFilter.";
    if (urlFilter && !isASCII(urlFilter->get<std::string>())) return name + " has a non-ASCII urlFilter.";
    if (urlFilter && urlFilter->get<std::string>().starts_with("||*"))
        return name + " has a urlFilter starting with ||*; start it with * instead.";
    if (regexFilter && (!regexFilter->is_string() || regexFilter->get<std::string>().empty()))
        return name + " has an empty regexFilter.";
    if (regexFilter && regexFilter->get<std::string>().size() > 2048) return name + " has a regexFilter that is too long.";
    if (member(*condition, "resourceTypes") && member(*condition, "excludedResourceTypes"))
        return name + " specifies both resourceTypes and excludedResourceTypes.";
    if (auto types = member(*condition, "resourceTypes"); types && (!types->is_array() || types->empty()))
        return name + " has an empty resourceTypes list.";
    for (const char* key : {"domains", "initiatorDomains", "requestDomains", "excludedDomains",
                            "excludedInitiatorDomains", "excludedRequestDomains"}) {
        auto list = member(*condition, key);
        if (list && !isDomainList(*list)) return name + " has an empty or malformed " + key + " list.";
    }
    auto kind = type->get<std::string>();
    if (kind == "allowAllRequests") {
        auto types = stringList(*condition, "resourceTypes");
        if (types.empty() || std::any_of(types.begin(), types.end(), [](const auto& t) {
                return t != "main_frame" && t != "sub_frame";
            }))
            return name + " is an allowAllRequests rule whose resourceTypes must be main_frame or sub_frame.";
    }
    if (kind == "redirect") {
        auto redirect = member(*action, "redirect");
        if (!redirect || !redirect->is_object()) return name + " does not specify a redirect.";
        if (auto path = member(*redirect, "extensionPath");
            path && (!path->is_string() || !path->get<std::string>().starts_with("/")))
            return name + " has an extensionPath that does not start with /.";
        if (auto url = member(*redirect, "url"); url && (!url->is_string() || url->get<std::string>().empty()))
            return name + " has an empty redirect url.";
    }
    if (kind == "modifyHeaders" && !member(*action, "requestHeaders") && !member(*action, "responseHeaders"))
        return name + " modifies no headers.";
    return std::nullopt;
}

bool NetRequestRules::isUnsafe(const Json& rule) {
    auto type = rule.is_object() ? rule.value("action", Json::object()).value("type", "") : std::string();
    return type != "block" && type != "allow" && type != "allowAllRequests" && type != "upgradeScheme";
}

bool NetRequestRules::usesRegex(const Json& rule) {
    return rule.is_object() && rule.value("condition", Json::object()).contains("regexFilter");
}

namespace {

NetRequestRules::RuleList ruleList(const Json& rules) {
    NetRequestRules::RuleList list;
    if (!rules.is_array()) return list;
    list.reserve(rules.size());
    for (const auto& rule : rules) list.push_back(&rule);
    return list;
}

}  // namespace

NetRequestRules::Translation NetRequestRules::translate(const Json& rules, std::string_view extensionBaseURL,
                                                        std::size_t filterSize, std::size_t partSize) {
    return translate(std::vector<RuleList>{ruleList(rules)}, extensionBaseURL, filterSize, partSize);
}

NetRequestRules::Translation NetRequestRules::translate(const std::vector<Json>& lists, std::string_view extensionBaseURL,
                                                        std::size_t filterSize, std::size_t partSize) {
    std::vector<RuleList> rules;
    for (const auto& list : lists) rules.push_back(ruleList(list));
    return translate(rules, extensionBaseURL, filterSize, partSize);
}

NetRequestRules::Translation NetRequestRules::translate(const std::vector<RuleList>& lists,
                                                        std::string_view extensionBaseURL, std::size_t filterSize,
                                                        std::size_t partSize) {
    Translation result;
    // Weakest first: a later entry of the content-blocker list overrides an earlier one.
    struct Entry {
        const Json* rule;
        std::size_t list;
        std::pair<std::int64_t, int> rank{};  // priority, then action: read once, not in every comparison
    };
    std::vector<Entry> ordered;
    for (std::size_t list = 0; list < lists.size(); ++list) {
        std::set<std::int64_t> seen;
        for (const Json* rule : lists[list]) {
            auto id =
                rule->is_object() && rule->value("id", Json()).is_number_integer() ? (*rule)["id"].get<std::int64_t>() : 0;
            if (auto why = invalid(*rule)) {
                result.refused.push_back({id, *why, list});
            } else if (!seen.insert(id).second) {
                result.refused.push_back({id, "Rule with id " + std::to_string(id) + " repeats an id.", list});
            } else {
                ordered.push_back({rule, list});
            }
        }
    }
    for (auto& entry : ordered)
        entry.rank = {entry.rule->value("priority", std::int64_t(1)),
                      actionRanks().at(entry.rule->at("action").at("type").get_ref<const std::string&>())};
    std::stable_sort(ordered.begin(), ordered.end(), [](const Entry& a, const Entry& b) { return a.rank < b.rank; });

    // The entries of all rules in order, and the rules whose exceptions must undo them alone
    // (with where they stand in that order).
    std::vector<ContentFilterParts::Entry> stream;
    std::vector<ContentFilterParts::Unit> units;
    std::set<std::string> earlierKinds;
    for (std::size_t index = 0; index < ordered.size(); ++index) {
        const auto& [rule, list, rank] = ordered[index];
        auto id = rule->at("id").get<std::int64_t>();
        try {
            auto entries = translateRule(*rule, extensionBaseURL, earlierKinds);
            std::vector<ContentFilterParts::Entry> placed;
            for (std::size_t i = 0; i < entries.entries.size(); ++i) {
                bool setsAside = entries.entries[i]["action"]["type"] == "ignore-previous-rules";
                placed.push_back({entries.entries[i].dump(), std::move(entries.sites[i]), index, setsAside});
            }
            if (entries.isolated) {
                units.push_back({std::move(placed), stream.size()});
            } else {
                for (auto& entry : placed) stream.push_back(std::move(entry));
            }
            earlierKinds.insert(entries.kind);
        } catch (const Refused& refused) {
            result.refused.push_back({id, refused.reason, list});
        } catch (const Json::exception& error) {
            result.refused.push_back({id, error.what(), list});
        }
    }
    auto packed = ContentFilterParts::pack(std::move(stream), std::move(units), filterSize, partSize, maxSeparateFilters);
    for (const auto& [index, reason] : packed.refused)
        result.refused.push_back({ordered[index].rule->at("id").get<std::int64_t>(), reason, ordered[index].list});
    for (auto& part : packed.parts) {
        std::set<std::size_t> from;
        for (auto index : part.rules) from.insert(ordered[index].list);
        result.filters.push_back(std::move(part.filter));
        result.filterLists.push_back(std::move(from));
    }
    return result;
}

}  // namespace korvalin
