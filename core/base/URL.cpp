/*
 * Splits, checks and normalises address texts, and resolves references against them. URL::parse
 * cuts its input with URIParts::split, refuses a bad scheme, host or port, rewrites the port, then
 * keeps the text as it is or rebuilds it with each part encoded. A URL stores one string; its
 * accessors split that string again on each call and hand out views into it, which hold as long as
 * the URL is neither changed nor destroyed. URL::resolving parses the reference, then joins its
 * parts with those of the base.
 */
#include "base/URL.h"

#include <arpa/inet.h>
#include <glib.h>

#include <cctype>
#include <vector>

namespace korvalin {

URIParts URIParts::split(std::string_view s) {
    URIParts parts;
    std::size_t i = 0;
    // scheme: everything before the first ':' when that comes before any of "/?#"
    std::size_t stop = s.find_first_of(":/?#");
    // ":x" has no scheme and is all path. In "/a:b" the search stops at the '/', so the later ':'
    // stays in the path.
    if (stop != std::string_view::npos && s[stop] == ':' && stop > 0) {
        parts.scheme = s.substr(0, stop);
        i = stop + 1;
    }
    if (s.substr(i, 2) == "//") {
        std::size_t end = s.find_first_of("/?#", i + 2);
        if (end == std::string_view::npos) end = s.size();
        parts.authority = s.substr(i + 2, end - i - 2);
        i = end;
    }
    // Stopping at '#' as well keeps a '?' inside a fragment from starting a query: "/a#b?c" has
    // the fragment "b?c" and no query.
    std::size_t pathEnd = s.find_first_of("?#", i);
    if (pathEnd == std::string_view::npos) pathEnd = s.size();
    parts.path = s.substr(i, pathEnd - i);
    i = pathEnd;
    if (i < s.size() && s[i] == '?') {
        std::size_t end = s.find('#', i);
        if (end == std::string_view::npos) end = s.size();
        parts.query = s.substr(i + 1, end - i - 1);
        i = end;
    }
    if (i < s.size() && s[i] == '#') parts.fragment = s.substr(i + 1);
    return parts;
}

// The casts to unsigned char matter: the <cctype> functions are undefined for the negative values
// that a plain char can hold.
static bool validScheme(std::string_view scheme) {
    if (scheme.empty() || !std::isalpha(static_cast<unsigned char>(scheme[0]))) return false;
    for (char c : scheme) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return false;
    }
    return true;
}

// '%' is not listed because appendEncoded must look at the two characters after it. The range from
// 0x7F up takes in every byte of a multi-byte UTF-8 character. Keep this set in step with isClean,
// which decides whether encoding is needed at all.
static bool needsEncoding(unsigned char c) {
    return c <= 0x20 || c >= 0x7F || c == '"' || c == '<' || c == '>' || c == '\\' || c == '^' || c == '`' ||
           c == '{' || c == '|' || c == '}';
}

// Works byte by byte: "a b" becomes "a%20b", and a two-byte C3 A9 becomes "%C3%A9". Escapes
// already there pass through, so encoding a result again changes nothing.
static void appendEncoded(std::string& out, std::string_view text) {
    static constexpr char digits[] = "0123456789ABCDEF";
    for (std::size_t i = 0; i < text.size(); ++i) {
        auto c = static_cast<unsigned char>(text[i]);
        // A '%' without two hex digits after it is itself encoded: "100%" becomes "100%25", while
        // "%41" stays.
        bool strayPercent =
            c == '%' && !(i + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
                          std::isxdigit(static_cast<unsigned char>(text[i + 2])));
        if (needsEncoding(c) || strayPercent) {
            out.push_back('%');
            out.push_back(digits[c >> 4]);
            out.push_back(digits[c & 0x0F]);
        } else {
            out.push_back(static_cast<char>(c));
        }
    }
}

static bool isASCII(std::string_view text) {
    for (char c : text)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

// Splits an authority into userinfo@ prefix, host and :port suffix.
struct AuthorityParts {
    std::string_view userinfo;  // with its '@'
    std::string_view host;
    std::string_view port;  // with its ':'
};

static AuthorityParts splitAuthority(std::string_view authority) {
    AuthorityParts parts;
    std::size_t at = authority.rfind('@');
    std::string_view rest = authority;
    if (at != std::string_view::npos) {
        parts.userinfo = authority.substr(0, at + 1);
        rest = authority.substr(at + 1);
    }
    std::size_t colon = rest.rfind(':');
    std::size_t bracket = rest.rfind(']');
    // A ':' before the last ']' belongs to an IPv6 address: "[::1]" is all host, while "[::1]:81"
    // has the port ":81".
    if (colon != std::string_view::npos && (bracket == std::string_view::npos || colon > bracket)) {
        parts.host = rest.substr(0, colon);
        parts.port = rest.substr(colon);
    } else {
        parts.host = rest;
    }
    return parts;
}

static bool isIPv6Address(std::string_view text) {
    in6_addr address;
    // A NUL would end the text early for the C parser.
    return text.find('\0') == std::string_view::npos && inet_pton(AF_INET6, std::string(text).c_str(), &address) == 1;
}

// A host is a name without ':' or brackets, or an IPv6 address wholly inside one
// pair of brackets; a port is digits only. Anything else, such as a second port
// separator ("a.com:1:1") or a name in brackets ("[8:1]"), would read back as a
// host that holds a port or as another host.
static bool wellFormedHostAndPort(const AuthorityParts& parts) {
    std::string_view host = parts.host;
    if (!host.empty() && host.front() == '[') {
        if (host.size() < 2 || host.back() != ']' || !isIPv6Address(host.substr(1, host.size() - 2))) return false;
    } else if (host.find_first_of(":[]") != std::string_view::npos) {
        return false;
    }
    // An empty port needs the 0, since substr(1) of an empty view throws. A lone ":" passes and is
    // dropped later by normalPort.
    for (char c : parts.port.substr(parts.port.empty() ? 0 : 1))
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    return true;
}

// Text that is kept as it is: ASCII without spaces, controls, characters that
// must be encoded, or a '%' that does not start an escape.
static bool isClean(std::string_view text) {
    // This list and the range checks below match needsEncoding, so text that passes would come out
    // of appendEncoded unchanged.
    if (!isASCII(text) || text.find_first_of(" \t\"<>\\^`{|}") != std::string_view::npos) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c == 0x7F) return false;
        if (c == '%' && !(i + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
                          std::isxdigit(static_cast<unsigned char>(text[i + 2]))))
            return false;
    }
    return true;
}

// The port as the URL standard writes it: a number up to 65535 without
// leading zeros, none for the scheme's default port or an empty one. Absent
// for a number out of range.
static std::optional<std::string> normalPort(std::optional<std::string_view> scheme, std::string_view port) {
    // Takes in both no port and a lone ":". The digits below are not checked again: the caller
    // must have run wellFormedHostAndPort first.
    if (port.size() < 2) return std::string();
    long value = 0;
    for (char c : port.substr(1)) {
        value = value * 10 + (c - '0');
        // Checked after each digit, so a very long number is refused before `value` can overflow.
        if (value > 65535) return std::nullopt;
    }
    // The scheme keeps the case it was written in, so it is lowered just for this comparison:
    // "HTTP" with ":080" also gives an empty port.
    std::string lower(scheme.value_or(""));
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const long defaultPort = lower == "http" || lower == "ws"     ? 80
                             : lower == "https" || lower == "wss" ? 443
                             : lower == "ftp"                     ? 21
                                                                  : -1;
    if (value == defaultPort) return std::string();
    return ":" + std::to_string(value);
}

// The order of steps matters: the host and port are checked before normalPort reads the digits,
// and the port is settled before the text may be kept as it is.
std::optional<URL> URL::parse(std::string_view text) {
    if (text.empty()) return std::nullopt;
    URIParts parts = URIParts::split(text);
    if (parts.scheme && !validScheme(*parts.scheme)) return std::nullopt;
    if (parts.authority && !wellFormedHostAndPort(splitAuthority(*parts.authority))) return std::nullopt;
    if (parts.authority) {
        const std::string_view port = splitAuthority(*parts.authority).port;
        std::optional<std::string> normal = normalPort(parts.scheme, port);
        if (!normal) return std::nullopt;
        if (*normal != port) {
            const auto at = static_cast<std::size_t>(port.data() - text.data());
            return parse(std::string(text.substr(0, at)) + *normal + std::string(text.substr(at + port.size())));
        }
    }
    // Clean text is stored byte for byte; the case of its scheme and host is not touched.
    if (isClean(text)) return URL(std::string(text));
    std::string out;
    out.reserve(text.size() + 16);
    if (parts.scheme) {
        out.append(*parts.scheme);
        out.push_back(':');
    }
    if (parts.authority) {
        out.append("//");
        AuthorityParts authority = splitAuthority(*parts.authority);
        appendEncoded(out, authority.userinfo);
        if (!isASCII(authority.host)) {
            // A NUL would cut the host short, and characters IDNA lets through
            // unencoded would be encoded when the text is read again: either way
            // the address would not read back as itself, so it is none.
            if (authority.host.find('\0') != std::string_view::npos) return std::nullopt;
            // IDNA conversion trusts its input to be UTF-8 and steps over a
            // malformed lead byte's full length, past the end of the text.
            if (!g_utf8_validate_len(authority.host.data(), authority.host.size(), nullptr)) return std::nullopt;
            // GLib needs a NUL-terminated string, which a view into the middle of an address is
            // not.
            std::string host(authority.host);
            // Gives a newly allocated string, or null when the name cannot be converted; it is
            // copied and then freed with g_free. "münchen.de" becomes "xn--mnchen-3ya.de".
            gchar* ascii = g_hostname_to_ascii(host.c_str());
            if (ascii == nullptr) return std::nullopt;
            std::string converted(ascii);
            g_free(ascii);
            // The conversion maps look-alikes such as a fullwidth colon to ASCII,
            // so the converted host is checked as the written one was.
            if (!isClean(converted) || converted.find_first_of("/?#@") != std::string::npos ||
                !wellFormedHostAndPort({authority.userinfo, converted, authority.port}))
                return std::nullopt;
            // Needs no encoding, since isClean has just passed it.
            out.append(converted);
        } else {
            appendEncoded(out, authority.host);
        }
        appendEncoded(out, authority.port);
    }
    appendEncoded(out, parts.path);
    // Testing for presence, not for emptiness, keeps the '?' of an empty query; the same goes for
    // '#' below.
    if (parts.query) {
        out.push_back('?');
        appendEncoded(out, *parts.query);
    }
    if (parts.fragment) {
        out.push_back('#');
        appendEncoded(out, *parts.fragment);
    }
    return URL(std::move(out));
}

std::optional<std::string_view> URL::scheme() const {
    return URIParts::split(text_).scheme;
}

std::optional<std::string_view> URL::host() const {
    auto authority = URIParts::split(text_).authority;
    if (!authority) return std::nullopt;
    std::string_view host = splitAuthority(*authority).host;
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    return host;
}

std::optional<int> URL::port() const {
    auto authority = URIParts::split(text_).authority;
    if (!authority) return std::nullopt;
    std::string_view port = splitAuthority(*authority).port;
    if (port.size() < 2) return std::nullopt;
    int value = 0;
    for (char c : port.substr(1)) {
        // The limit is tested before multiplying, so `value` stays at or below 1000009 and an int
        // cannot overflow.
        if (!std::isdigit(static_cast<unsigned char>(c)) || value > 100000) return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

std::string_view URL::path() const {
    return URIParts::split(text_).path;
}
std::optional<std::string_view> URL::query() const {
    return URIParts::split(text_).query;
}
std::optional<std::string_view> URL::fragment() const {
    return URIParts::split(text_).fragment;
}

// RFC 3986 §5.2.4
static std::string removeDotSegments(std::string_view input) {
    // Kept segments, as views into `input`; a ".." takes the last one off again.
    std::vector<std::string_view> output;
    bool absolute = !input.empty() && input[0] == '/';
    std::size_t i = absolute ? 1 : 0;
    bool trailingSlash = false;
    // The `<=` allows one more round after a final '/', which adds an empty segment: "/a/" is kept
    // as "a" and "", and joins back to "/a/".
    while (i <= input.size()) {
        std::size_t end = input.find('/', i);
        if (end == std::string_view::npos) end = input.size();
        std::string_view segment = input.substr(i, end - i);
        bool last = end == input.size();
        if (segment == ".") {
            trailingSlash = last;
        } else if (segment == "..") {
            // A ".." with nothing left to remove is dropped, so "/../a" becomes "/a".
            if (!output.empty()) output.pop_back();
            // A dot segment at the end stands for a folder: "/a/b/.." becomes "/a/", not "/a".
            trailingSlash = last;
        } else {
            output.push_back(segment);
            trailingSlash = false;
        }
        i = end + 1;
    }
    std::string result = absolute ? "/" : "";
    for (std::size_t k = 0; k < output.size(); ++k) {
        if (k > 0) result.push_back('/');
        result.append(output[k]);
    }
    // A relative path that shrinks to nothing stays empty, since a '/' here would make it
    // absolute.
    if (trailingSlash && !result.empty() && result.back() != '/') result.push_back('/');
    return result;
}

std::optional<URL> URL::resolving(std::string_view reference) const {
    std::string referenceText;
    // parse refuses an empty text, yet an empty reference is valid: it gives the base without its
    // fragment.
    if (!reference.empty()) {
        auto parsedReference = URL::parse(reference);
        if (!parsedReference) return std::nullopt;
        // Copied because `parsedReference` ends with this block, while the views in `r` need their
        // text until the end of the method.
        referenceText = parsedReference->text_;
    }
    URIParts r = URIParts::split(referenceText);
    URIParts base = URIParts::split(text_);
    if (!base.scheme) return std::nullopt;

    std::string scheme, authority, path, query;
    bool hasAuthority = false, hasQuery = false;
    if (r.scheme) {
        return URL(referenceText);
    }
    scheme = std::string(*base.scheme);
    // A reference such as "//b.com/x" takes just the scheme from the base.
    if (r.authority) {
        hasAuthority = true;
        authority = std::string(*r.authority);
        path = removeDotSegments(r.path);
        if (r.query) hasQuery = true, query = std::string(*r.query);
    } else {
        hasAuthority = base.authority.has_value();
        if (hasAuthority) authority = std::string(*base.authority);
        if (r.path.empty()) {
            path = std::string(base.path);
            if (r.query)
                hasQuery = true, query = std::string(*r.query);
            else if (base.query)
                hasQuery = true, query = std::string(*base.query);
        } else {
            if (r.path[0] == '/') {
                path = removeDotSegments(r.path);
            } else {
                std::string merged;
                if (base.authority && base.path.empty()) {
                    merged = "/";
                    merged += r.path;
                } else {
                    // The reference replaces what follows the base's last '/': "/a/b" with "../c"
                    // merges to "/a/../c", which becomes "/c".
                    std::size_t slash = base.path.rfind('/');
                    merged = slash == std::string_view::npos
                                 ? std::string(r.path)
                                 : std::string(base.path.substr(0, slash + 1)) + std::string(r.path);
                }
                path = removeDotSegments(merged);
            }
            if (r.query) hasQuery = true, query = std::string(*r.query);
        }
    }
    std::string out = scheme + ":";
    if (hasAuthority) out += "//" + authority;
    out += path;
    if (hasQuery) out += "?" + query;
    // The base's fragment is not carried over.
    if (r.fragment) {
        out += '#';
        out += *r.fragment;
    }
    return URL(std::move(out));
}

}  // namespace korvalin
