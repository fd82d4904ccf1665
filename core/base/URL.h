#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace korvalin {

// A web address that keeps the text it was made from. Its parts come from an
// RFC 3986 split of that text; two addresses are equal when their texts are.
class URL {
public:
    // Reads an address. Non-ASCII text is made valid as a browser would: an IDNA
    // host, percent-encoded UTF-8 elsewhere; spaces and control characters are
    // percent-encoded too. Absent for an empty text, a malformed scheme, or a
    // host that holds a ':' or bracket outside one IP literal (a second port
    // separator) or a port that is not digits.
    static std::optional<URL> parse(std::string_view text);

    const std::string& absoluteString() const { return text_; }

    std::optional<std::string_view> scheme() const;
    // The host as written (percent-encoded form), without brackets' contents decoded;
    // absent when the address has no authority.
    std::optional<std::string_view> host() const;
    std::optional<int> port() const;
    std::string_view path() const;
    std::optional<std::string_view> query() const;
    std::optional<std::string_view> fragment() const;

    // Resolves a reference such as "/favicon.ico" against this address (RFC 3986 §5.2).
    std::optional<URL> resolving(std::string_view reference) const;

    friend bool operator==(const URL&, const URL&) = default;
    friend auto operator<=>(const URL&, const URL&) = default;

private:
    explicit URL(std::string text) : text_(std::move(text)) {}
    std::string text_;
};

// The five parts of an RFC 3986 split; absent parts are nullopt.
struct URIParts {
    std::optional<std::string_view> scheme;
    std::optional<std::string_view> authority;
    std::string_view path;
    std::optional<std::string_view> query;
    std::optional<std::string_view> fragment;

    static URIParts split(std::string_view text);
};

}  // namespace korvalin

template <>
struct std::hash<korvalin::URL> {
    std::size_t operator()(const korvalin::URL& url) const noexcept {
        return std::hash<std::string>()(url.absoluteString());
    }
};
