#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace korvalin {

// A cookie an extension asks to set (`cookies.set`), checked against the
// address it is set for: the cookie may only go to that address's site, as
// a page of the site could set it itself.
struct CookieWrite {
    static constexpr std::size_t largestNameAndValue = 4096;  // bytes
    // 9999-12-31 23:59:59 UTC, the last second a date holds.
    static constexpr double latestExpiry = 253'402'300'799.0;

    enum class SameSite { none, lax, strict };

    std::string url;
    std::string name;
    std::string value;
    // As the cookie store takes it: ".example.com" for a cookie sent to the
    // domain and its subdomains, the bare host for a host-only cookie.
    std::string domain;
    std::string path = "/";
    bool secure = false;
    bool httpOnly = false;
    SameSite sameSite = SameSite::lax;
    std::optional<std::int64_t> expires;  // seconds since 1970; absent for a session cookie

    using PublicSuffixTest = std::function<bool(std::string_view domain)>;

    // Reads the details of `cookies.set`. Throws Error, saying why, when the
    // url has no host, the domain does not domain-match that host or is a
    // public suffix other than the host itself, the name and value are larger
    // than `largestNameAndValue` or hold characters a cookie cannot, or the
    // expiry is no finite time between 1970 and `latestExpiry`, or when a page
    // could not set the cookie: a "__Secure-" or "__Host-" name on a cookie
    // that is not secure (or, for "__Host-", has a domain or a path other
    // than "/"), a secure cookie for an insecure address, or sameSite
    // "no_restriction" without secure.
    static CookieWrite fromDetails(const nlohmann::json& details, const PublicSuffixTest& isPublicSuffix);
};

}  // namespace korvalin
