/*
 * Turns extension permissions into the warning lines a user reads, and into stored JSON and back.
 * For warnings, a site pattern is cut down to its host and a named permission is looked up in a
 * fixed table; a set of permissions then merges equal lines. For storage, writing goes through one
 * text form, while reading checks the shape at each level and throws DecodingError on a mismatch.
 */
#include "model/Extension.h"

#include <algorithm>
#include <map>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/Error.h"

namespace korvalin {

namespace {

using Permission = Extension::Permission;

// Names with no entry here produce no warning. Several names share a text on purpose of display,
// such as "tabs" and "webNavigation", and warnings() then shows it once.
const std::map<std::string, std::string, std::less<>>& namedWarnings() {
    static const std::map<std::string, std::string, std::less<>> table{
        {"bookmarks", "Read and change your bookmarks"},
        {"clipboardRead", "Read data you copy and paste"},
        {"clipboardWrite", "Modify data you copy and paste"},
        {"declarativeNetRequest", "Block content on any page"},
        {"declarativeNetRequestWithHostAccess", "Block content on any page"},
        {"downloads", "Manage your downloads"},
        {"geolocation", "Detect your physical location"},
        {"history", "Read and change your browsing history"},
        {"management", "Manage your apps, extensions, and themes"},
        {"nativeMessaging", "Communicate with cooperating native applications"},
        {"notifications", "Display notifications"},
        {"privacy", "Change your privacy-related settings"},
        {"tabs", "Read your browsing history"},
        {"topSites", "Read a list of your most frequently visited websites"},
        {"webNavigation", "Read your browsing history"},
    };
    return table;
}

// The host part of a site pattern: "*" for every site, empty for local files,
// absent for a named permission or a pattern without "://".
std::optional<std::string> host(const Permission& permission) {
    const std::string* pattern = permission.sitesMatching();
    if (!pattern) return std::nullopt;
    if (*pattern == "<all_urls>") return std::string("*");
    std::size_t separator = pattern->find("://");
    if (separator == std::string::npos) return std::nullopt;
    std::string_view rest = std::string_view(*pattern).substr(separator + 3);
    std::string_view hostPart = rest.substr(0, rest.find('/'));
    if (hostPart.starts_with("*.")) hostPart.remove_prefix(2);
    return std::string(hostPart);
}

std::string siteWarning(const std::string& host) {
    if (host == "*") return "Read and change your data on all websites";
    if (host.empty()) return "Read and change your local files";
    return "Read and change your data on " + host;
}

// The stored JSON form: compact, keys sorted (nlohmann's objects are ordered
// maps) and "/" escaped, so the stored text matches what was always written.
std::string storedText(const nlohmann::json& value) {
    // Indent -1 gives the compact form, and false keeps non-ASCII text as UTF-8. The replace
    // handler writes U+FFFD for invalid UTF-8, where the default would throw.
    std::string text = value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    std::string escaped;
    escaped.reserve(text.size());
    for (char c : text) {
        // '/' never occurs outside a string in JSON, so every one is inside a string.
        if (c == '/') escaped += '\\';
        escaped += c;
    }
    return escaped;
}

nlohmann::json parse(std::string_view text) {
    // With exceptions turned off, malformed text comes back as a discarded value, which is turned
    // into the error callers expect.
    nlohmann::json value = nlohmann::json::parse(text, nullptr, false);
    if (value.is_discarded()) throw DecodingError();
    return value;
}

// The returned reference points into `object`, so it must not outlive it.
const std::string& stringMember(const nlohmann::json& object, const char* key) {
    if (!object.is_object()) throw DecodingError();
    auto member = object.find(key);
    if (member == object.end() || !member->is_string()) throw DecodingError();
    return member->get_ref<const std::string&>();
}

}  // namespace

const std::string* Permission::namedValue() const {
    const Named* named = std::get_if<Named>(&value);
    return named ? &named->name : nullptr;
}

const std::string* Permission::sitesMatching() const {
    const Sites* sites = std::get_if<Sites>(&value);
    return sites ? &sites->matching : nullptr;
}

std::optional<std::string> Permission::warning() const {
    if (const std::string* name = namedValue()) {
        auto entry = namedWarnings().find(*name);
        if (entry == namedWarnings().end()) return std::nullopt;
        return entry->second;
    }
    auto siteHost = host(*this);
    // A site pattern without "://" ends here with no warning.
    if (!siteHost) return std::nullopt;
    return siteWarning(*siteHost);
}

std::vector<std::string> Permission::warnings(const std::set<Permission>& permissions) {
    std::vector<std::string> siteHosts;
    std::set<std::string> namedLines;
    for (const Permission& permission : permissions) {
        // A site pattern without a host also reaches the second branch, but its warning is absent,
        // so it adds no line.
        if (auto siteHost = host(permission)) {
            siteHosts.push_back(std::move(*siteHost));
        } else if (auto line = permission.warning()) {
            namedLines.insert(std::move(*line));
        }
    }
    bool allSites = std::find(siteHosts.begin(), siteHosts.end(), "*") != siteHosts.end();
    std::set<std::string> siteLines;  // std::string orders by bytes: code point order for UTF-8
    for (const std::string& siteHost : siteHosts) {
        // With "*" and "example.com" both present, only the line for all websites remains.
        if (allSites && siteHost != "*") continue;
        siteLines.insert(siteWarning(siteHost));
    }
    std::vector<std::string> lines(siteLines.begin(), siteLines.end());
    lines.insert(lines.end(), namedLines.begin(), namedLines.end());
    return lines;
}

nlohmann::json Permission::json() const {
    if (const std::string* name = namedValue()) return {{"named", {{"_0", *name}}}};
    // A permission that is not named holds a pattern, so the pointer is not null here.
    return {{"sites", {{"matching", *sitesMatching()}}}};
}

Permission Permission::fromJSON(const nlohmann::json& value) {
    if (!value.is_object()) throw DecodingError();
    // Other members are ignored; exactly one of the two cases must be there.
    auto named = value.find("named");
    auto sites = value.find("sites");
    // The two tests are equal when both members are missing or both are present, and either case
    // is rejected.
    if ((named == value.end()) == (sites == value.end())) {
        throw DecodingError("Invalid number of keys found, expected one.");
    }
    if (named != value.end()) return Permission::named(stringMember(*named, "_0"));
    return Permission::sites(stringMember(*sites, "matching"));
}

std::string Permission::jsonText() const { return storedText(json()); }

Permission Permission::fromJSONText(std::string_view text) { return fromJSON(parse(text)); }

std::string Permission::jsonText(const std::set<Permission>& permissions) {
    // Starting from an explicit array makes an empty set "[]"; a default value would be written as
    // "null". The set's order puts named permissions before sites, each sorted by text, so equal
    // sets give equal text.
    nlohmann::json array = nlohmann::json::array();
    for (const Permission& permission : permissions) array.push_back(permission.json());
    return storedText(array);
}

std::set<Permission> Permission::setFromJSONText(std::string_view text) {
    nlohmann::json array = parse(text);
    if (!array.is_array()) throw DecodingError();
    std::set<Permission> permissions;
    // Repeated elements collapse into one, and a single bad element throws, so no partial set is
    // returned.
    for (const nlohmann::json& element : array) permissions.insert(fromJSON(element));
    return permissions;
}

}  // namespace korvalin

std::size_t std::hash<korvalin::Extension::Permission>::operator()(
    const korvalin::Extension::Permission& permission) const noexcept {
    const std::string* text = permission.namedValue();
    bool named = text != nullptr;
    if (!named) text = permission.sitesMatching();
    // The constant makes a named permission and a site pattern with the same text hash
    // differently, in line with their being unequal.
    return std::hash<std::string>()(*text) ^ (named ? 0x9e3779b97f4a7c15ULL : 0);
}
