#include "model/CommandBarTarget.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <vector>

#include "base/CodePoints.h"

namespace korvalin {

namespace {

constexpr std::string_view searchEndpoint = "https://www.google.com/search";

// ASCII tests of our own: the <cctype> ones follow the process locale.
bool isASCIIDigit(char c) {
    return c >= '0' && c <= '9';
}
bool isASCIIAlphanumeric(char c) {
    return isASCIIDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

std::vector<std::string_view> labels(std::string_view host) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    while (true) {
        std::size_t dot = host.find('.', start);
        pieces.push_back(host.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
        if (dot == std::string_view::npos) return pieces;
        start = dot + 1;
    }
}

// Four dot-separated decimal numbers from 0 to 255, leading zeros allowed.
bool isIPv4(std::string_view host) {
    auto pieces = labels(host);
    if (pieces.size() != 4) return false;
    return std::all_of(pieces.begin(), pieces.end(), [](std::string_view piece) {
        if (piece.empty()) return false;
        int value = 0;
        for (char c : piece) {
            if (!isASCIIDigit(c)) return false;
            value = std::min(value * 10 + (c - '0'), 256);
        }
        return value <= 255;
    });
}

// The last label is a top-level domain written in letters: at least two
// characters of any script. A combining mark belongs to the letter before it,
// so a decomposed "ä" counts as one character.
bool isTopLevelDomain(std::string_view label) {
    int characters = 0;
    for (std::size_t at = 0; at < label.size();) {
        UChar32 c = nextCodePoint(label, at);
        bool extendsPrevious = (U_GET_GC_MASK(c) & U_GC_M_MASK) != 0 || c == 0x200D;
        if (extendsPrevious && characters > 0) continue;
        if (!u_isUAlphabetic(c)) return false;
        ++characters;
    }
    return characters >= 2;
}

bool looksLikeDomain(std::string_view host) {
    auto pieces = labels(host);
    if (pieces.size() < 2) return false;
    if (std::any_of(pieces.begin(), pieces.end(), [](std::string_view piece) { return piece.empty(); })) return false;
    return isTopLevelDomain(pieces.back());
}

std::string lowercasedASCII(std::string_view text) {
    std::string lower(text);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return lower;
}

// The address the text stands for, when it is one (the text is trimmed and not empty).
std::optional<URL> webAddress(std::string_view text) {
    if (text.find(' ') != std::string_view::npos) return std::nullopt;
    if (auto parsed = URL::parse(text); parsed && parsed->scheme()) {
        std::string scheme = lowercasedASCII(*parsed->scheme());
        if (scheme == "http" || scheme == "https") {
            auto host = parsed->host();
            return host && !host->empty() ? parsed : std::nullopt;
        }
    }
    if (text.find('@') != std::string_view::npos) return std::nullopt;
    std::string_view host = text.substr(0, text.find_first_of(":/?#"));
    std::string_view prefix;
    if (lowercasedASCII(host) == "localhost" || isIPv4(host)) {
        prefix = "http://";
    } else if (looksLikeDomain(host)) {
        prefix = "https://";
    } else {
        return std::nullopt;
    }
    return URL::parse(std::string(prefix) + std::string(text));
}

URL searchURL(std::string_view text) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string address(searchEndpoint);
    address += "?q=";
    for (char byte : text) {
        auto c = static_cast<unsigned char>(byte);
        if (isASCIIAlphanumeric(byte) || c == '-' || c == '.' || c == '_' || c == '~') {
            address.push_back(static_cast<char>(c));
        } else {
            address.push_back('%');
            address.push_back(digits[c >> 4]);
            address.push_back(digits[c & 0x0F]);
        }
    }
    // Every byte outside the unreserved set is encoded, so this always parses.
    return *URL::parse(address);
}

}  // namespace

std::optional<CommandBarTarget> CommandBarTarget::fromInput(std::string_view input) {
    std::string_view text = trimmed(input);
    if (text.empty()) return std::nullopt;
    if (auto address = webAddress(text)) return CommandBarTarget{Address{*address}};
    return CommandBarTarget{Search{std::string(text)}};
}

URL CommandBarTarget::destination() const {
    if (const auto* address = std::get_if<Address>(&value)) return address->url;
    return searchURL(std::get<Search>(value).text);
}

}  // namespace korvalin
