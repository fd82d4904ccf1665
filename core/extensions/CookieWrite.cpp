#include "extensions/CookieWrite.h"

#include <glib.h>

#include <cmath>

#include "base/AsciiCase.h"
#include "base/Error.h"
#include "base/URL.h"

namespace korvalin {

namespace {

using Json = nlohmann::json;

std::string stringField(const Json& details, const char* key, std::string fallback = {}) {
    auto found = details.find(key);
    if (found == details.end() || found->is_null()) return fallback;
    if (!found->is_string()) throw Error(std::string("The cookie's ") + key + " must be a string.");
    return found->get<std::string>();
}

bool boolField(const Json& details, const char* key) {
    auto found = details.find(key);
    if (found == details.end() || found->is_null()) return false;
    if (!found->is_boolean()) throw Error(std::string("The cookie's ") + key + " must be a boolean.");
    return found->get<bool>();
}

// Controls and ';' would end the cookie early or split it in two when the
// store writes it into a request's Cookie header.
bool headerSafe(std::string_view text) {
    for (char c : text) {
        auto byte = static_cast<unsigned char>(c);
        if ((byte < 0x20 && byte != '\t') || byte == 0x7F || byte == ';') return false;
    }
    return true;
}

// Addresses whose pages are secure contexts: a secure cookie may be set for them.
bool secureAddress(const URL& url, const std::string& host) {
    auto scheme = asciiLowercase(url.scheme().value_or(""));
    if (scheme == "https" || scheme == "wss") return true;
    return host == "localhost" || host.ends_with(".localhost") || host == "[::1]" ||
           (g_hostname_is_ip_address(host.c_str()) && host.starts_with("127."));
}

bool startsWithIgnoringCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && equalsIgnoringASCIICase(text.substr(0, prefix.size()), prefix);
}

// The rules the cookie store applies to a page's cookie: the name prefixes
// promise a secure cookie (and "__Host-" one bound to its host and the whole
// site), a secure cookie comes only from a secure address, and a cookie sent
// on every cross-site request must be secure.
void checkAsAPageWould(const CookieWrite& cookie, const URL& url, const std::string& host, bool domainGiven) {
    if (cookie.secure && !secureAddress(url, host))
        throw Error("A secure cookie can't be set for the insecure address \"" + cookie.url + "\".");
    if (startsWithIgnoringCase(cookie.name, "__host-") && (!cookie.secure || domainGiven || cookie.path != "/"))
        throw Error("The cookie \"" + cookie.name + "\" must be secure, with no domain and the path \"/\".");
    if (startsWithIgnoringCase(cookie.name, "__secure-") && !cookie.secure)
        throw Error("The cookie \"" + cookie.name + "\" must be secure.");
    if (cookie.sameSite == CookieWrite::SameSite::none && !cookie.secure)
        throw Error("A cookie with sameSite \"no_restriction\" must be secure.");
}

}  // namespace

CookieWrite CookieWrite::fromDetails(const Json& details, const PublicSuffixTest& isPublicSuffix) {
    if (!details.is_object()) throw Error("cookies.set needs details.");
    CookieWrite cookie;
    cookie.url = stringField(details, "url");
    auto url = URL::parse(cookie.url);
    if (!url || !url->host() || url->host()->empty()) throw Error("cookies.set needs a url with a host.");
    const std::string host = asciiLowercase(*url->host());

    cookie.name = stringField(details, "name");
    cookie.value = stringField(details, "value");
    if (cookie.name.size() + cookie.value.size() > largestNameAndValue)
        throw Error("The cookie's name and value are larger than 4096 bytes.");
    if (!headerSafe(cookie.name) || cookie.name.find('=') != std::string::npos || !headerSafe(cookie.value))
        throw Error("The cookie's name or value holds a character a cookie can't hold.");

    // Domain matching as cookies define it: the host itself, or a parent
    // domain of a host name (never of an IP address), but not a public
    // suffix such as "com", which would reach every site below it.
    if (details.contains("domain") && !details["domain"].is_null()) {
        std::string domain = asciiLowercase(stringField(details, "domain"));
        if (domain.starts_with('.')) domain.erase(0, 1);
        bool isHost = domain == host;
        bool isParent = !g_hostname_is_ip_address(host.c_str()) && host.size() > domain.size() + 1 &&
                        host.ends_with(domain) && host[host.size() - domain.size() - 1] == '.';
        if (domain.empty() || (!isHost && !isParent))
            throw Error("The cookie's domain \"" + domain + "\" does not match the host of \"" + cookie.url + "\".");
        if (isParent && isPublicSuffix(domain))
            throw Error("The cookie's domain \"" + domain + "\" is a public suffix.");
        bool hostOnly = g_hostname_is_ip_address(host.c_str()) || (isHost && isPublicSuffix(domain));
        cookie.domain = hostOnly ? host : "." + domain;
    } else {
        cookie.domain = host;
    }

    cookie.path = stringField(details, "path", "/");
    if (!cookie.path.starts_with('/') || !headerSafe(cookie.path))
        throw Error("The cookie's path must start with \"/\" and hold no ';' or control characters.");
    cookie.secure = boolField(details, "secure");
    cookie.httpOnly = boolField(details, "httpOnly");
    auto sameSite = stringField(details, "sameSite", "lax");
    if (sameSite == "no_restriction") cookie.sameSite = SameSite::none;
    else if (sameSite == "strict") cookie.sameSite = SameSite::strict;
    else if (sameSite == "lax" || sameSite == "unspecified") cookie.sameSite = SameSite::lax;
    else throw Error("The cookie's sameSite \"" + sameSite + "\" is none of no_restriction, lax, strict, unspecified.");

    if (auto expiry = details.find("expirationDate"); expiry != details.end() && !expiry->is_null()) {
        // A double beyond the range of a 64-bit integer has no defined conversion.
        double seconds = expiry->is_number() ? expiry->get<double>() : NAN;
        if (!std::isfinite(seconds) || seconds < 0 || seconds > latestExpiry)
            throw Error("The cookie's expirationDate is no time between 1970 and 9999.");
        cookie.expires = static_cast<std::int64_t>(seconds);
    }
    checkAsAPageWould(cookie, *url, host, details.contains("domain") && !details["domain"].is_null());
    return cookie;
}

}  // namespace korvalin
