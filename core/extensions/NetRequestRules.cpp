#include "extensions/NetRequestRules.h"

#include "extensions/ContentFilterParts.h"
#include "extensions/RuleScope.h"

#include <algorithm>
#include <array>
#include <map>
#include <optional>
#include <set>
#include <tuple>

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

const Json* member(const Json& object, const char* key) {
    auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

std::vector<std::string> stringList(const Json& object, const char* key) { return RuleScope::strings(object, key); }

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
    auto wanted = RuleScope::typesOf(condition);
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

// The host of every address a `||` filter matches is at or below this one, when it ends where written.
std::string anchoredHost(std::string_view filter) {
    if (!filter.starts_with("||")) return "";
    filter.remove_prefix(2);
    auto end = filter.find_first_of("^/:?|*");
    if (end == std::string_view::npos || filter[end] == '*' || end == 0) return "";
    return std::string(filter.substr(0, end));
}

std::string anchoredSite(std::string_view filter) {
    return siteOf(anchoredHost(filter));
}

bool isHostChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '_';
}

// The start of an address up to where its host begins, without the labels below.
constexpr const char* authorityStart = "^[^:]+://+([^/?#@]*@)?";
constexpr const char* hostEnd = "[/:?#]";

// Where a filter matching anywhere in the address meets a host at or below
// `domain`: it may start after the host, at the character that ends it, or in
// the scheme or the host when it starts with host characters. A `||` filter
// (`atLabel`) starts at a label of the host.
std::vector<std::string> withinDomain(const std::string& domain, const std::string& base,
                                      std::optional<std::string_view> urlFilter, bool atLabel = false) {
    std::string rest = base.starts_with(".*") ? base.substr(2) : base;
    std::vector<std::string> result;
    if (!atLabel) result.push_back(hostPrefix(domain) + hostEnd + ".*" + rest);
    if (!urlFilter) {
        // An expression starting with the character that ends a host may start there.
        if (rest.starts_with("\\/") || rest.starts_with("\\?") || rest.starts_with("/") || rest.starts_with(":") ||
            rest.starts_with("#"))
            result.push_back(hostPrefix(domain) + rest);
        return result;
    }
    std::string_view filter = *urlFilter;
    if (atLabel) filter.remove_prefix(2);
    while (filter.starts_with("*")) filter.remove_prefix(1);
    while (filter.ends_with("*")) filter.remove_suffix(1);
    if (filter.empty()) return result;
    char first = filter[0];
    if (atLabel && !isHostChar(first)) throw Refused{"urlFilter cannot be expressed"};
    if (first == '/' || first == '?' || first == ':' || first == '#' || first == '^') {
        result.push_back(hostPrefix(domain) + rest);
        // A slash and a host that ends where written may be the start of the address.
        std::size_t run = 1;
        while (run < filter.size() && isHostChar(filter[run])) ++run;
        auto host = lowerDomain(std::string(filter.substr(1, run - 1)));
        if (first == '/' && run > 1 && run < filter.size() &&
            std::string_view("/?#").find(filter[run]) != std::string_view::npos && RuleScope::isWithin(host, domain))
            if (auto tail = NetRequestRules::urlFilterExpression(filter.substr(run)))
                result.push_back(authorityStart + escaped(host) + *tail);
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
    // Where the host characters may lie before the host ends: in the scheme, in the user info,
    // below the domain, across into it, or in the domain itself.
    std::vector<std::string> beforeEnd;
    // Where in the host they may start.
    std::string start = atLabel ? std::string(hostStart) : authorityStart + any;
    if (!atLabel) {
        beforeEnd.push_back(std::string("^[^:]*") + escaped(word) + "[^:]*://+([^/?#@]*@)?([^/:?#@]*\\.)?" +
                            escaped(domain) + hostEnd);
        beforeEnd.push_back(std::string("^[^:]+://+[^/?#@]*") + escaped(word) + "[^/?#@]*@([^/:?#@]*\\.)?" +
                            escaped(domain) + hostEnd);
    }
    beforeEnd.push_back(start + escaped(word) + any + escaped(dotted) + hostEnd);
    for (std::size_t k = 1; k < word.size() && k <= dotted.size(); ++k)
        if (word.compare(word.size() - k, k, dotted, 0, k) == 0)
            beforeEnd.push_back(start + escaped(word.substr(0, word.size() - k)) + escaped(dotted) + hostEnd);
    if (atLabel) {
        if (dotted.find("." + word) != std::string::npos) beforeEnd.push_back(hostPrefix(domain) + hostEnd);
    } else if (domain.find(word) != std::string::npos) {
        beforeEnd.push_back(hostPrefix(domain) + hostEnd);
    } else if (dotted.find(word) != std::string::npos) {
        beforeEnd.push_back(authorityStart + std::string("[^/:?#@]+") + escaped(dotted) + hostEnd);
    }
    if (after.empty()) {
        result.insert(result.end(), beforeEnd.begin(), beforeEnd.end());
        return result;
    }
    if (after[0] == '*') {
        // The rest anywhere after the host characters: looked for from where the host ends.
        while (after.starts_with("*")) after.remove_prefix(1);
        auto tail = after.starts_with("|") ? std::nullopt : NetRequestRules::urlFilterExpression(after);
        if (!tail) return result;
        for (auto expression : beforeEnd) {
            if (isHostChar(after[0])) {
                result.push_back(expression + ".*" + *tail);
            } else {
                // It may start with the character that ends the host.
                expression.resize(expression.size() - std::string_view(hostEnd).size());
                result.push_back(expression + "(" + hostEnd + ".*)?" + *tail);
            }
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

// Whether the expressions of `withinDomain` match exactly the addresses on the domain that
// the filter matches. They do not where the filter looks past what ends a host (after a
// wildcard, or from the start of a host-ending character), which they look for only from
// where the host ends, and for an expression.
bool exactWithinDomain(std::optional<std::string_view> urlFilter) {
    if (!urlFilter) return false;
    std::string_view filter = *urlFilter;
    bool atLabel = filter.starts_with("||");
    if (atLabel) {
        filter.remove_prefix(2);
    } else if (filter.starts_with("|")) {
        return false;
    }
    while (filter.starts_with("*")) filter.remove_prefix(1);
    while (filter.ends_with("*")) filter.remove_suffix(1);
    std::size_t run = 0;
    while (run < filter.size() && isHostChar(filter[run])) ++run;
    if (filter.empty()) return true;
    // Before the host ends, nothing starts a query or a fragment; a slash with a host after
    // it starts the address only when that host ends where written.
    if (run == 0 && (filter[0] == '?' || filter[0] == '#') && !atLabel) return true;
    if (run == 0 && filter[0] == '/' && !atLabel) {
        std::size_t host = 1;
        while (host < filter.size() && isHostChar(filter[host])) ++host;
        return host > 1 && host < filter.size() &&
               std::string_view("/?#|").find(filter[host]) != std::string_view::npos;
    }
    if (run == 0) return false;
    auto after = filter.substr(run);
    // An address never ends in its host; after a `||` host that ends the rest is exact too.
    return after.empty() || after == "|" || (atLabel && !after.starts_with("*"));
}

// Whether a rule narrowed to request domains matches exactly what it matches there.
bool narrowsExactly(const Json& condition) {
    if (member(condition, "requestDomains")) return true;
    if (member(condition, "regexFilter")) return false;
    auto filter = member(condition, "urlFilter");
    return !filter || exactWithinDomain(filter->get<std::string>());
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
    std::vector<Address> result;
    if (auto host = urlFilter ? lowerDomain(anchoredHost(*urlFilter)) : std::string(); !host.empty()) {
        // Both name hosts at or below a domain: the addresses below the lower of the two.
        auto tail = NetRequestRules::urlFilterExpression(urlFilter->substr(2 + host.size()));
        if (!tail) throw Refused{"urlFilter cannot be expressed"};
        std::set<std::string> lowest;
        for (const auto& domain : domains) {
            auto lower = lowerDomain(domain);
            if (RuleScope::isWithin(host, lower))
                lowest.insert(host);
            else if (RuleScope::isWithin(lower, host))
                lowest.insert(lower);
        }
        for (const auto& domain : lowest) result.push_back({hostPrefix(domain) + *tail, siteOf(domain)});
        return result;
    }
    if (base.starts_with("^") && !(urlFilter && urlFilter->starts_with("||")))
        throw Refused{"requestDomains with a filter anchored at the start"};
    for (const auto& domain : domains) {
        auto lower = lowerDomain(domain);
        if (base == ".*") {
            result.push_back({hostPrefix(lower) + hostEnd, siteOf(lower)});
            continue;
        }
        // The filter is matched against the whole address, the domain separately.
        bool atLabel = urlFilter && urlFilter->starts_with("||");
        for (auto& expression : withinDomain(lower, base, urlFilter, atLabel))
            result.push_back({expression, siteOf(lower)});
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

// Content-blocker entries as JSON text (far smaller than the parsed values, and a list is
// only ever written out), each with the site of the addresses it matches (none when any)
// and whether it sets aside.
struct Placed {
    std::vector<std::string> entries;
    std::vector<std::string> sites;
    std::vector<bool> asides;
    void add(const Json& entry, std::string site) {
        add(entry.dump(), std::move(site), entry["action"]["type"] == "ignore-previous-rules");
    }
    void add(std::string entry, std::string site, bool aside) {
        entries.push_back(std::move(entry));
        sites.push_back(std::move(site));
        asides.push_back(aside);
    }
    void append(Placed&& other) {
        for (std::size_t i = 0; i < other.entries.size(); ++i)
            add(std::move(other.entries[i]), std::move(other.sites[i]), other.asides[i]);
    }
};

// An exception of a rule that its trigger cannot hold: entries that set aside
// the rule where it does not apply, and every earlier entry there too, and
// the requests they may match.
struct Exception : Placed {
    RuleScope scope;
};

// One translated rule: its content-blocker entries, the action kind they
// carry and its exceptions, which follow them.
struct Entries : Placed {
    std::string kind;
    std::vector<Exception> exceptions;
    bool setsAsideEarlier = false;  // an upgrade's own entries set aside the weaker rules
};

// The excluded domains that can meet the included ones; all of them without any included.
std::vector<std::string> overlapping(const std::vector<std::string>& excluded, const std::vector<std::string>& included) {
    if (included.empty()) return excluded;
    std::vector<std::string> result;
    for (const auto& domain : excluded) {
        auto e = lowerDomain(domain);
        if (std::any_of(included.begin(), included.end(), [&](const std::string& i) {
                auto d = lowerDomain(i);
                return RuleScope::isWithin(e, d) || RuleScope::isWithin(d, e);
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
    result.setsAsideEarlier = setAside;
    // Every trigger of some addresses, one per type group and request method, each made
    // and handed on in turn: a rule over many domains has many.
    auto triggers = [&](const std::vector<Address>& list, const auto& use) {
        for (const auto& address : list)
            for (const auto& group : groups)
                for (const auto& method : methods) {
                    Json t = trigger(address.expression, group, method);
                    if (group.loadContext) t["load-context"] = Json::array({*group.loadContext});
                    use(std::move(t), address.site);
                }
    };
    auto withInitiators = [&](Json t) {
        if (!included.empty()) {
            t["if-domain"] = domainList(included);
        } else if (!excluded.empty()) {
            t["unless-domain"] = domainList(excluded);
        }
        return t;
    };
    triggers(addresses, [&](Json made, const std::string& site) {
        auto t = withInitiators(std::move(made));
        if (setAside) result.add({{"trigger", t}, {"action", {{"type", "ignore-previous-rules"}}}}, site);
        result.add({{"trigger", t}, {"action", act}}, site);
    });
    // Exceptions the trigger cannot hold set the rule aside where they apply, after it:
    // an excluded request domain wherever its addresses are, an excluded initiator where
    // the rule applies. Whatever else they set aside is decided again after them.
    RuleScope scope;
    scope.resourceTypes = RuleScope::typesOf(condition);
    if (member(condition, "requestMethods")) scope.requestMethods = stringList(condition, "requestMethods");
    if (auto domainType = member(condition, "domainType"); domainType && domainType->is_string())
        scope.domainType = domainType->get<std::string>();
    Json asideAction = {{"type", "ignore-previous-rules"}};
    if (!excludedRequestDomains.empty()) {
        Exception exception;
        exception.scope = scope;
        exception.scope.requestDomains = excludedRequestDomains;
        if (!included.empty()) exception.scope.initiatorDomains = included;
        std::vector<Address> excludedHosts;
        for (const auto& domain : excludedRequestDomains)
            excludedHosts.push_back({hostPrefix(lowerDomain(domain)) + hostEnd, siteOf(domain)});
        triggers(excludedHosts, [&](Json made, const std::string& site) {
            exception.add({{"trigger", withInitiators(std::move(made))}, {"action", asideAction}}, site);
        });
        result.exceptions.push_back(std::move(exception));
    }
    if (exceptInitiators) {
        Exception exception;
        exception.scope = scope;
        exception.scope.initiatorDomains = excluded;
        if (!requestDomains.empty()) exception.scope.requestDomains = requestDomains;
        triggers(addresses, [&](Json made, const std::string& site) {
            made["if-domain"] = domainList(excluded);
            exception.add({{"trigger", made}, {"action", asideAction}}, site);
        });
        result.exceptions.push_back(std::move(exception));
    }
    return result;
}

// Whether a rule has exceptions its trigger cannot hold.
bool hasExceptions(const Json& condition) {
    auto included = initiators(condition, "initiatorDomains", "domains");
    auto requestDomains = stringList(condition, "requestDomains");
    return !overlapping(stringList(condition, "excludedRequestDomains"), requestDomains).empty() ||
           (!included.empty() &&
            !overlapping(initiators(condition, "excludedInitiatorDomains", "excludedDomains"), included).empty());
}

// After the exceptions of a rule in the ordered list, which set aside every earlier
// entry where they apply, the rules before it decide again there: narrowed to where
// the exceptions apply, in their order. Again they set aside nothing they should not:
// where they match, the rules before them decided the same.
struct Rebuilder {
    static constexpr std::size_t maxDepth = 4;  // exceptions within exceptions, as narrowing makes them
    const std::vector<const Json*>& rules;      // all in order
    std::vector<bool> inOrder;                  // those whose entries stand in the ordered list
    std::string_view baseURL;

    // The entries of exceptions, each followed by what the rules before `index` decide
    // again where it applies (within `outer` too); none when they would be more than
    // `budget` or a rule cannot be narrowed as it matches.
    std::optional<Placed> withExceptions(std::size_t index, const std::vector<Exception>& exceptions,
                                         std::size_t budget, std::vector<const RuleScope*> outer = {}) const {
        if (outer.size() >= maxDepth) return std::nullopt;
        Placed result;
        for (const auto& exception : exceptions) {
            if (exception.entries.size() > budget) return std::nullopt;
            budget -= exception.entries.size();
            for (std::size_t i = 0; i < exception.entries.size(); ++i)
                result.add(exception.entries[i], exception.sites[i], exception.asides[i]);
            auto scopes = outer;
            scopes.push_back(&exception.scope);
            if (!decideAgain(index, scopes, budget, result)) return std::nullopt;
        }
        return result;
    }

    bool decideAgain(std::size_t end, const std::vector<const RuleScope*>& scopes, std::size_t& budget,
                     Placed& into) const {
        static const std::set<std::string> anyKinds = {"block", "upgradeScheme", "allow", "allowAllRequests"};
        auto start = into.entries.size();
        for (std::size_t index = 0; index < end; ++index) {
            if (!inOrder[index]) continue;
            RuleScope::Narrowed narrowed{RuleScope::Fit::narrowed, *rules[index]};
            for (const auto* scope : scopes) {
                narrowed = scope->narrow(narrowed.rule);
                if (narrowed.fit != RuleScope::Fit::narrowed) break;
            }
            if (narrowed.fit == RuleScope::Fit::outside) continue;
            bool leading = into.entries.size() == start;
            auto type = rules[index]->at("action").at("type").get<std::string>();
            // Right after an exception an allow has nothing to set aside.
            if (leading && (type == "allow" || type == "allowAllRequests")) continue;
            if (narrowed.fit == RuleScope::Fit::inexact ||
                (narrowed.hostsAdded && !narrowsExactly(rules[index]->at("condition"))))
                return false;
            Entries entries;
            try {
                entries = translateRule(narrowed.rule, baseURL, anyKinds);
            } catch (const Refused&) {
                return false;
            } catch (const Json::exception&) {
                return false;
            }
            if (entries.entries.size() > budget) return false;
            budget -= entries.entries.size();
            into.append(std::move(entries));
            if (entries.exceptions.empty()) continue;
            auto more = withExceptions(index, entries.exceptions, budget, scopes);
            if (!more) return false;
            budget -= std::min(budget, more->entries.size());
            into.append(std::move(*more));
        }
        // Right after an exception those that set aside have nothing to set aside.
        auto first = start;
        while (first < into.entries.size() && into.asides[first]) ++first;
        auto from = static_cast<std::ptrdiff_t>(start), to = static_cast<std::ptrdiff_t>(first);
        into.entries.erase(into.entries.begin() + from, into.entries.begin() + to);
        into.sites.erase(into.sites.begin() + from, into.sites.begin() + to);
        into.asides.erase(into.asides.begin() + from, into.asides.begin() + to);
        return true;
    }
};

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
        std::tuple<std::int64_t, int, int> rank{};  // priority, action, exceptions: read once, not in every comparison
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
    // At equal rank the order is free: rules with exceptions go first, so that what
    // their exceptions set aside, and must decide again, is little; of them first
    // those that narrow to a request domain as they match.
    for (auto& entry : ordered) {
        const auto& condition = entry.rule->at("condition");
        int exceptions = hasExceptions(condition) ? (narrowsExactly(condition) ? 0 : 1) : 2;
        entry.rank = {entry.rule->value("priority", std::int64_t(1)),
                      actionRanks().at(entry.rule->at("action").at("type").get_ref<const std::string&>()), exceptions};
    }
    std::stable_sort(ordered.begin(), ordered.end(), [](const Entry& a, const Entry& b) { return a.rank < b.rank; });

    // A list of its own for a rule with exceptions carries the stronger rules that set
    // aside, about this many, and costs the engine a compilation and a pass on every
    // request besides.
    constexpr std::size_t ownListCost = 1000;
    std::vector<std::size_t> strongerAsides(ordered.size() + 1, 0);
    for (std::size_t index = ordered.size(); index-- > 0;)
        strongerAsides[index] =
            strongerAsides[index + 1] + (std::get<1>(ordered[index].rank) != actionRanks().at("block"));

    // The entries of all rules in order, and the rules whose exceptions must undo them alone
    // (with where they stand in that order).
    std::vector<ContentFilterParts::Entry> stream;
    std::vector<ContentFilterParts::Unit> units;
    std::set<std::string> earlierKinds;
    std::vector<const Json*> rules;
    for (const auto& entry : ordered) rules.push_back(entry.rule);
    Rebuilder rebuilder{rules, std::vector<bool>(ordered.size(), false), extensionBaseURL};
    for (std::size_t index = 0; index < ordered.size(); ++index) {
        const auto& [rule, list, rank] = ordered[index];
        auto id = rule->at("id").get<std::int64_t>();
        try {
            auto entries = translateRule(*rule, extensionBaseURL, earlierKinds);
            auto place = [&](Placed& from, std::vector<ContentFilterParts::Entry>& to, bool restarts) {
                for (std::size_t i = 0; i < from.entries.size(); ++i)
                    to.push_back({std::move(from.entries[i]), std::move(from.sites[i]), index, from.asides[i], restarts});
            };
            std::vector<ContentFilterParts::Entry> placed;
            place(entries, placed, false);
            if (!entries.exceptions.empty()) {
                // In order, when what they set aside is decided again in fewer entries than a list
                // of its own would carry; else in a list of its own.
                auto rebuilt =
                    rebuilder.withExceptions(index, entries.exceptions, ownListCost + strongerAsides[index + 1]);
                if (!rebuilt) {
                    if (entries.setsAsideEarlier)
                        throw Refused{
                            "upgradeScheme with both initiator lists or excludedRequestDomains over other rules"};
                    for (auto& exception : entries.exceptions) place(exception, placed, false);
                    units.push_back({std::move(placed), stream.size()});
                    earlierKinds.insert(entries.kind);
                    continue;
                }
                place(*rebuilt, placed, true);
            }
            for (auto& entry : placed) stream.push_back(std::move(entry));
            rebuilder.inOrder[index] = true;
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
