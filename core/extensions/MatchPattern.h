#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvalin {

// A site pattern as extensions write them: "<all_urls>" or scheme "://" host
// path, where the scheme may be "*" (http and https), the host "*" or
// "*.example.com", an optional port ("*" for any; none also means any) and a
// path with "*" wildcards matched against path and query.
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

    // An ECMAScript regular expression over a whole address that matches
    // exactly what `matches` accepts (for guards run inside pages).
    std::string regexSource() const;
    // The same for a glob of "*" and "?" over a whole address.
    static std::string globRegexSource(std::string_view glob);

    // Whether a scheme of an address is one patterns can name at all.
    static bool isSupportedScheme(std::string_view scheme);
    // "*" matching any run of characters, everything else literally.
    static bool globMatches(std::string_view glob, std::string_view text);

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
