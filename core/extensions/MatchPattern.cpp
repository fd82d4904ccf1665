/*
 * Parses site patterns and tests addresses against them. `parse` fills the fields once, and
 * `matches` splits each address with the same host and port helpers and lower-cases its host in
 * the same way, so both sides compare in one form. Scheme, host and port are compared part by
 * part, then the path goes through the glob matcher. `allowListForms` and `guardForm` restate the
 * parsed fields for the engine and for a page guard, so a change to what `matches` accepts has to
 * be carried over to them.
 */
#include "extensions/MatchPattern.h"
#include "base/AsciiCase.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>

namespace korvalin {

namespace {

// Compared exactly: addresses are lower-cased before they get here, but "HTTPS" in a pattern is
// refused.
constexpr std::array<std::string_view, 7> supportedSchemes = {"http", "https", "ws", "wss", "ftp", "file", "urn"};

std::optional<int> defaultPort(std::string_view scheme) {
    if (scheme == "http" || scheme == "ws") return 80;
    if (scheme == "https" || scheme == "wss") return 443;
    if (scheme == "ftp") return 21;
    return std::nullopt;
}

// The parts of an absolute address that patterns look at.
struct AddressParts {
    std::string scheme;
    std::string host;
    std::optional<int> port;
    // Begins with "/" and has no fragment.
    std::string pathAndQuery;
};

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Five digits at most keep the value within an int, so "65536" is refused by the range check and
// "123456" by its length. 0 passes here; `parse` refuses it for patterns.
std::optional<int> readPort(std::string_view text) {
    int port = 0;
    // Digits only: the number reader would also take a sign.
    if (text.empty() || text.size() > 5 || !std::all_of(text.begin(), text.end(), isDigit)) return std::nullopt;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), port);
    if (error != std::errc() || end != text.data() + text.size() || port > 65535) return std::nullopt;
    return port;
}

// Splits "host:port" (with bracketed IPv6 hosts); a present but unreadable port fails.
bool splitHostAndPort(std::string_view authority, std::string_view& host, std::optional<std::string_view>& port) {
    std::size_t colon;
    if (!authority.empty() && authority.front() == '[') {
        auto close = authority.find(']');
        if (close == std::string_view::npos) return false;
        // The colons inside the brackets are part of the host: in "[::1]:80" the bracket closes at
        // 4, so the port begins after the colon at 5. Anything but a colon after the bracket
        // fails.
        colon = close + 1 < authority.size() ? close + 1 : std::string_view::npos;
        if (colon != std::string_view::npos && authority[colon] != ':') return false;
    } else {
        colon = authority.rfind(':');
    }
    // Without a colon the whole authority is the host, and `port` stays absent. "a.com:" differs:
    // its port is present but empty.
    host = authority.substr(0, colon);
    if (colon != std::string_view::npos) port = authority.substr(colon + 1);
    return true;
}

std::optional<AddressParts> splitAddress(std::string_view url) {
    auto schemeEnd = url.find(':');
    if (schemeEnd == std::string_view::npos || schemeEnd == 0) return std::nullopt;
    AddressParts parts;
    parts.scheme = asciiLowercase(url.substr(0, schemeEnd));
    auto rest = url.substr(schemeEnd + 1);
    // Cut before anything else, so that a "/", "?" or "@" in the fragment cannot be taken for a
    // part of the address.
    if (auto hash = rest.find('#'); hash != std::string_view::npos) rest = rest.substr(0, hash);
    if (rest.substr(0, 2) == "//") {
        rest.remove_prefix(2);
        auto pathStart = rest.find_first_of("/?");
        auto authority = rest.substr(0, pathStart);
        rest = pathStart == std::string_view::npos ? std::string_view() : rest.substr(pathStart);
        if (auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
        std::string_view host;
        std::optional<std::string_view> port;
        if (!splitHostAndPort(authority, host, port)) return std::nullopt;
        parts.host = asciiLowercase(host);
        // An empty port ("a.com:") falls through to the default one; an unreadable one makes the
        // address match nothing.
        if (port && !port->empty()) {
            parts.port = readPort(*port);
            if (!parts.port) return std::nullopt;
        }
    }
    if (!parts.port) parts.port = defaultPort(parts.scheme);
    parts.pathAndQuery = rest.empty() || rest.front() != '/' ? "/" + std::string(rest) : std::string(rest);
    return parts;
}

// A host name of ASCII letters, digits, "-", "_" and "."; or an IPv6 literal
// in brackets. Anything else (spaces, "?", "#", "\\", "%", ":", non-ASCII text)
// is no host an address can have, and would change meaning in the engine's
// allow-list or a page guard.
bool isValidHost(std::string_view host) {
    auto isHex = [](char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); };
    auto isNameChar = [](char c) {
        return isDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' || c == '_' || c == '.';
    };
    if (host.empty()) return false;
    if (host.front() == '[') {
        // Only the characters are checked, not the full IPv6 grammar. The shortest text to pass is
        // "[::]", and the colon required below refuses "[abc]".
        if (host.size() < 4 || host.back() != ']') return false;
        auto inside = host.substr(1, host.size() - 2);
        return inside.find(':') != std::string_view::npos &&
               std::all_of(inside.begin(), inside.end(), [&](char c) { return isHex(c) || c == ':' || c == '.'; });
    }
    return std::all_of(host.begin(), host.end(), isNameChar);
}

}  // namespace

bool MatchPattern::namesSupportedScheme(std::string_view text) {
    auto separator = text.find("://");
    if (separator == std::string_view::npos) return text == "<all_urls>";
    auto scheme = text.substr(0, separator);
    return scheme == "*" || isSupportedScheme(scheme);
}

bool MatchPattern::isSupportedScheme(std::string_view scheme) {
    return std::find(supportedSchemes.begin(), supportedSchemes.end(), scheme) != supportedSchemes.end();
}

namespace {

// Iterative wildcard matching with one backtrack point: a later "*" makes an
// earlier one's choice final, so the work is at most glob × text, never
// exponential, and never recursive.
template <typename Same>
bool wildcardMatch(std::string_view glob, std::string_view text, Same same) {
    // `star` is the last "*" seen and `mark` the text position up to which it has matched. For
    // "*b" against "ab", "b" fails on "a", so the star takes one character, `mark` becomes 1 and
    // "b" then matches.
    std::size_t g = 0, t = 0, star = std::string_view::npos, mark = 0;
    while (t < text.size()) {
        // Tested before `same`, so a "*" in the glob is a wildcard even where the text has a "*"
        // too.
        if (g < glob.size() && glob[g] == '*') {
            star = g++;
            mark = t;
        } else if (g < glob.size() && same(glob[g], text[t])) {
            ++g;
            ++t;
        } else if (star != std::string_view::npos) {
            g = star + 1;
            t = ++mark;
        } else {
            return false;
        }
    }
    while (g < glob.size() && glob[g] == '*') ++g;
    // The text is used up, and only stars can match nothing; any other glob character left over
    // means no match.
    return g == glob.size();
}

}  // namespace

bool MatchPattern::globMatches(std::string_view glob, std::string_view text) {
    return wildcardMatch(glob, text, [](char a, char b) { return a == b; });
}

bool MatchPattern::wildcardMatches(std::string_view glob, std::string_view text, bool ignoringCase) {
    if (ignoringCase)
        return wildcardMatch(glob, text, [](char a, char b) { return a == '?' || asciiLowercase(a) == asciiLowercase(b); });
    // `a` is the glob's character, so a "?" in the text has no special meaning.
    return wildcardMatch(glob, text, [](char a, char b) { return a == '?' || a == b; });
}

std::optional<MatchPattern> MatchPattern::parse(std::string_view text) {
    MatchPattern pattern;
    pattern.text_ = std::string(text);
    if (text == "<all_urls>") {
        // The other fields keep their defaults, so users of them must look at `allURLs_` first.
        pattern.allURLs_ = true;
        return pattern;
    }
    auto separator = text.find("://");
    if (separator == std::string_view::npos) return std::nullopt;
    pattern.scheme_ = std::string(text.substr(0, separator));
    if (pattern.scheme_ != "*" && !isSupportedScheme(pattern.scheme_)) return std::nullopt;
    auto rest = text.substr(separator + 3);
    auto pathStart = rest.find('/');
    if (pathStart == std::string_view::npos) return std::nullopt;
    auto authority = rest.substr(0, pathStart);
    pattern.path_ = std::string(rest.substr(pathStart));

    if (pattern.scheme_ == "file") {
        // Local files have no host to name.
        if (!authority.empty()) return std::nullopt;
        return pattern;
    }
    if (authority.find('@') != std::string_view::npos) return std::nullopt;
    std::string_view host;
    std::optional<std::string_view> port;
    if (!splitHostAndPort(authority, host, port)) return std::nullopt;
    // "*" leaves `port_` absent, which means any port. An empty port is refused here, though an
    // address may have one.
    if (port && *port != "*") {
        pattern.port_ = readPort(*port);
        if (!pattern.port_ || *pattern.port_ == 0) return std::nullopt;
    }
    if (host.empty()) return std::nullopt;
    if (host == "*") {
        pattern.anyHost_ = true;
    } else {
        // "*.example.com" is kept as the host "example.com" with `subdomains_` set. A star
        // elsewhere, as in "a*.com", fails the host check below.
        if (host.substr(0, 2) == "*.") {
            pattern.subdomains_ = true;
            host.remove_prefix(2);
            // An IP literal has no subdomains.
            if (host.starts_with('[')) return std::nullopt;
        }
        if (!isValidHost(host)) return std::nullopt;
        pattern.host_ = asciiLowercase(host);
    }
    return pattern;
}

bool MatchPattern::schemeMatches(std::string_view scheme) const {
    // The star does not reach "ws", "wss" or "ftp"; a pattern has to name those.
    if (scheme_ == "*") return scheme == "http" || scheme == "https";
    return scheme == scheme_;
}

bool MatchPattern::hostMatches(std::string_view host) const {
    if (anyHost_) return true;
    if (host == host_) return true;
    // The dot keeps the match on a label boundary. With `host_` "example.com", "a.example.com" has
    // a dot at 13 - 11 - 1 = 1 and matches, while "badexample.com" has "d" at 2 and does not. The
    // size test keeps that index from wrapping below zero.
    return subdomains_ && host.size() > host_.size() && host.ends_with(host_) &&
           host[host.size() - host_.size() - 1] == '.';
}

bool MatchPattern::matches(std::string_view url) const {
    auto parts = splitAddress(url);
    if (!parts) return false;
    if (allURLs_) return isSupportedScheme(parts->scheme);
    if (!schemeMatches(parts->scheme)) return false;
    if (scheme_ != "file") {
        if (parts->host.empty() || !hostMatches(parts->host)) return false;
        if (port_ && parts->port != port_) return false;
    }
    return globMatches(path_, parts->pathAndQuery);
}

bool MatchPattern::contains(const MatchPattern& other) const {
    if (allURLs_) return true;
    if (other.allURLs_) return false;
    if (scheme_ != other.scheme_ && !(scheme_ == "*" && (other.scheme_ == "http" || other.scheme_ == "https")))
        return false;
    // Two "file" patterns pass this block because both hosts are empty.
    if (!anyHost_) {
        if (other.anyHost_) return false;
        if (other.subdomains_ && !subdomains_) return false;
        // Testing the bare host is enough: when "*.example.com" covers "a.example.com", it covers
        // that host's subdomains too.
        if (!hostMatches(other.host_)) return false;
    }
    // A pattern for one port cannot contain one for any port, whose `port_` is absent.
    if (port_ && port_ != other.port_) return false;
    return globMatches(path_, other.path_);
}

std::vector<std::string> MatchPattern::allowListForms() const {
    if (allURLs_) return {"*://*/*", "file:///*"};
    if (scheme_ == "file") return {"file://" + path_};
    std::string host = anyHost_ ? "*" : (subdomains_ ? "*." : "") + host_;
    return {scheme_ + "://" + host + path_};
}

namespace {

// Unescaped, the dot of "a.com" would match any character and let "axcom" through.
std::string escapedForRegex(std::string_view text) {
    std::string result;
    for (char c : text) {
        if (std::string_view("\\^$.|?*+()[]{}/").find(c) != std::string_view::npos) result += '\\';
        result += c;
    }
    return result;
}

}  // namespace

MatchPattern::GuardForm MatchPattern::guardForm() const {
    if (allURLs_) return {"^(https?|wss?|ftp|file|urn):", std::nullopt};
    // Whatever stands between "file://" and the path is passed over, as `matches` does,
    // which also reads an address without "//" ("file:x") as a path.
    if (scheme_ == "file") return {"^file:(//[^/?#]*)?", path_};
    // The optional group passes over user information, which `matches` drops as well.
    std::string result = "^" + (scheme_ == "*" ? std::string("https?") : escapedForRegex(scheme_)) + "://([^/?#@]*@)?";
    if (anyHost_) {
        result += "(\\[[^\\]/]*\\]|[^/:?#\\[]+)";
    } else {
        // The prefix is optional and ends in a dot, so "example.com" itself passes and
        // "badexample.com" does not.
        result += (subdomains_ ? "([^/:?#@]+\\.)?" : "") + escapedForRegex(host_);
    }
    if (port_) {
        // For "https", port 443 may be left out and gives "(:(443)?)?", while 8443 has to be
        // written and gives ":8443".
        bool isDefault = (scheme_ == "*" && (*port_ == 80 || *port_ == 443)) || defaultPort(scheme_) == port_;
        // An empty port ("host:/") is the default one.
        result += isDefault ? "(:(" + std::to_string(*port_) + ")?)?" : ":" + std::to_string(*port_);
    } else {
        result += "(:\\d*)?";
    }
    // The lookahead makes host and port end here, so "a.com" does not accept "a.com.org". It
    // consumes nothing, which leaves the path's first character for the glob.
    return {result + "(?=[/?#]|$)", path_};
}

}  // namespace korvalin
