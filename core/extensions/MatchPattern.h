#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvalin {

// A site pattern as extensions write them: "<all_urls>" or scheme "://" host
// path, where the scheme may be "*" (http and https), the host "*" or
// "*.example.com" (a host name or a bracketed IPv6 literal), an optional port
// from 1 to 65535 ("*" for any; none also means any) and a path with "*"
// wildcards matched against path and query.
class MatchPattern {
public:
    // Absent for any text that is not a valid pattern.
    static std::optional<MatchPattern> parse(std::string_view text);

    const std::string& string() const { return text_; }
    bool matchesAllURLs() const { return allURLs_; }
    // A pattern that names a port (other than "*") can only be narrowed so far
    // by engines that ignore ports; callers guard those themselves.
    bool hasPort() const { return port_.has_value(); }

    // Whether the address (absolute text) is one this pattern covers.
    bool matches(std::string_view url) const;
    // Whether every address `other` covers is covered by this pattern.
    bool contains(const MatchPattern& other) const;

    // The engine's allow-list entries for this pattern: ports dropped, and
    // "<all_urls>" spelled as the web schemes plus local files.
    std::vector<std::string> allowListForms() const;

    // What a guard run inside a page checks, in two steps that each take time
    // linear in the address: an ECMAScript regular expression that matches the
    // start of an address up to its path exactly where `matches` accepts its
    // scheme, host and port; then `pathGlob` against the rest without its
    // fragment ("/" put in front when it does not start with one), matched as
    // `globMatches` does. No glob: the start decides ("<all_urls>").
    struct GuardForm {
        std::string startSource;
        std::optional<std::string> pathGlob;
        friend bool operator==(const GuardForm&, const GuardForm&) = default;
    };
    GuardForm guardForm() const;

    // Whether the text is "<all_urls>" or names a scheme patterns can have,
    // so that it is meant as a pattern of ours whether valid or not.
    static bool namesSupportedScheme(std::string_view text);
    // Whether a scheme of an address is one patterns can name at all.
    static bool isSupportedScheme(std::string_view scheme);
    // "*" matching any run of characters, everything else literally; time
    // bounded by the product of the lengths, never exponential.
    static bool globMatches(std::string_view glob, std::string_view text);
    // The same with "?" matching any one character, and optionally without
    // regard to ASCII case.
    static bool wildcardMatches(std::string_view glob, std::string_view text, bool ignoringCase = false);

    friend bool operator==(const MatchPattern& a, const MatchPattern& b) { return a.text_ == b.text_; }

private:
    MatchPattern() = default;

    bool schemeMatches(std::string_view scheme) const;
    bool hostMatches(std::string_view host) const;

    std::string text_;
    bool allURLs_ = false;
    std::string scheme_;          // "*" or one scheme
    std::string host_;            // lower case, without a leading "*."
    bool anyHost_ = false;        // "*"
    bool subdomains_ = false;     // "*.host"
    std::optional<int> port_;     // absent: any port
    std::string path_;            // begins with "/"
};

}  // namespace korvalin
