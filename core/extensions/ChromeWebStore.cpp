/*
 * Turns pasted text or a link into a store ID, the ID into an update-check request, the XML answer
 * into an offer, and a downloaded package into its zip archive. The functions share no state; what
 * they need to know about the store comes in through `Endpoints`, which also decides whether plain
 * http is acceptable. An offer survives only if it stands inside the element for the requested ID
 * and its address passes `isPackageURLAllowed`. Failed lookups come back as absent values, while a
 * malformed package throws.
 */
#include "extensions/ChromeWebStore.h"

#include <glib.h>

#include <charconv>
#include <memory>
#include <pugixml.hpp>

namespace korvalin::ChromeWebStore {

namespace {

constexpr std::string_view titleSuffix = " - Chrome Web Store";

std::string_view trimmed(std::string_view text) {
    // Unicode white space and line breaks, as pasted text may carry them.
    auto isSpaceAt = [&](const char* at) { return g_unichar_isspace(g_utf8_get_char_validated(at, -1)); };
    // Stepping by characters needs valid UTF-8, so other text comes back untrimmed. The result is
    // a view into `text` and must not outlive it.
    if (!g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) return text;
    const char* begin = text.data();
    const char* end = begin + text.size();
    while (begin < end && isSpaceAt(begin)) begin = g_utf8_next_char(begin);
    // Walks back one whole character at a time, since a space such as U+00A0 takes more than one
    // byte.
    while (end > begin) {
        const char* last = g_utf8_find_prev_char(begin, end);
        if (!last || !isSpaceAt(last)) break;
        end = last;
    }
    return {begin, static_cast<std::size_t>(end - begin)};
}

std::string unescaped(std::string_view component) {
    // GLib needs a terminated string, which a view doesn't promise, hence the copy. A malformed
    // escape gives null, and the component is then used as written.
    std::string text(component);
    std::unique_ptr<char, decltype(&g_free)> decoded(g_uri_unescape_string(text.c_str(), nullptr), g_free);
    return decoded ? std::string(decoded.get()) : text;
}

// A decimal whole number with an optional sign; anything else counts as 0.
std::int64_t versionPiece(std::string_view piece) {
    bool negative = false;
    if (!piece.empty() && (piece.front() == '+' || piece.front() == '-')) {
        negative = piece.front() == '-';
        piece.remove_prefix(1);
    }
    std::int64_t value = 0;
    // `from_chars` accepts a minus sign itself, so without this test "+-5" would count as -5.
    if (piece.empty() || piece.front() == '-') return 0;
    auto [end, error] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
    // Trailing characters and numbers too large for 64 bits both end up as 0: "12a" is 0, not 12.
    if (error != std::errc() || end != piece.data() + piece.size()) return 0;
    return negative ? -value : value;
}

// Empty pieces are dropped, so "1..2" gives 1 and 2, and an empty text gives no pieces.
std::vector<std::int64_t> versionPieces(std::string_view version) {
    std::vector<std::int64_t> pieces;
    std::size_t start = 0;
    while (start <= version.size()) {
        auto end = version.find('.', start);
        if (end == std::string_view::npos) end = version.size();
        if (end > start) pieces.push_back(versionPiece(version.substr(start, end - start)));
        start = end + 1;
    }
    return pieces;
}

std::uint32_t littleEndian32(const std::uint8_t* bytes) {
    // Each byte is widened before its shift; as a plain int, a byte of 0x80 or more shifted by 24
    // would overflow. The bytes 3, 0, 0, 0 give 3.
    return std::uint32_t(bytes[0]) | std::uint32_t(bytes[1]) << 8 | std::uint32_t(bytes[2]) << 16 |
           std::uint32_t(bytes[3]) << 24;
}

// Collects the offer while the answer's elements are walked in document order.
class UpdateCheckReader {
public:
    // Copies the ID but keeps a reference to the endpoints, which must outlive the reader.
    UpdateCheckReader(std::string_view id, const Endpoints& endpoints) : id_(id), endpoints_(endpoints) {}

    void start(const pugi::xml_node& element) {
        std::string_view name = element.name();
        if (name == "app") {
            auto appid = element.attribute("appid");
            // Set anew at each "app", so an update check counts only within the element of the
            // requested ID. A missing "appid" never matches.
            isInApp_ = appid && std::string_view(appid.value()) == id_;
        } else if (name == "updatecheck" && isInApp_) {
            read(element);
        }
    }
    void end(const pugi::xml_node& element) {
        // Without this reset, an "updatecheck" standing after the matching "app" would be taken
        // for part of it.
        if (std::string_view(element.name()) == "app") isInApp_ = false;
    }
    // Moves the offer out, so it is meant to be called once, after the walk.
    std::optional<Update> result() { return std::move(update_); }

private:
    void read(const pugi::xml_node& element) {
        auto status = element.attribute("status");
        auto version = element.attribute("version");
        auto codebase = element.attribute("codebase");
        auto sha256 = element.attribute("hash_sha256");
        // An incomplete or negative answer leaves `update_` as it was. A later complete offer for
        // the same ID replaces an earlier one.
        if (!status || std::string_view(status.value()) != "ok" || !version || !codebase || !sha256) return;
        auto url = URL::parse(codebase.value());
        if (!url || !isPackageURLAllowed(*url, endpoints_)) return;
        update_ = Update{version.value(), *url, sha256.value()};
    }

    std::string id_;
    const Endpoints& endpoints_;
    bool isInApp_ = false;
    std::optional<Update> update_;
};

// Visits every element in document order without recursion, so a deeply
// nested answer cannot exhaust the stack.
template <class Reader>
void walk(const pugi::xml_node& root, Reader& reader) {
    // Calls `start` on the way down and `end` on the way up, neither of them for `root`. For an
    // "a" holding "b" and "c" the calls are start a, start b, end b, start c, end c, end a.
    pugi::xml_node node = root.first_child();
    while (node) {
        if (node.type() == pugi::node_element) reader.start(node);
        if (node.type() == pugi::node_element && node.first_child()) {
            node = node.first_child();
            continue;
        }
        // Reached at a node without children to visit: it is ended, then the walk climbs, ending
        // each parent, until one has a next sibling. Text and comments are passed over without
        // calls.
        while (node) {
            if (node.type() == pugi::node_element) reader.end(node);
            if (node.next_sibling()) {
                node = node.next_sibling();
                break;
            }
            node = node.parent();
            if (node == root) return;
        }
    }
}

}  // namespace

Endpoints Endpoints::production() {
    return {*URL::parse("https://clients2.google.com/service/update2/crx"),
            {"chromewebstore.google.com", "chrome.google.com"}};
}

bool Endpoints::isLocal() const {
    // The comparison is exact: "localhost" doesn't count as local, nor does https.
    return updateService.scheme() == "http" && updateService.host() == "127.0.0.1";
}

bool isExtensionID(std::string_view text) {
    if (text.size() != 32) return false;
    for (char c : text)
        if (c < 'a' || c > 'p') return false;
    return true;
}

std::optional<std::string> extensionID(std::string_view text, const Endpoints& endpoints) {
    auto candidate = trimmed(text);
    // A bare ID needs no link around it, so this comes before the attempt to read the text as a
    // URL.
    if (isExtensionID(candidate)) return std::string(candidate);
    auto url = URL::parse(candidate);
    if (!url) return std::nullopt;
    auto host = url->host();
    if (!host) return std::nullopt;
    bool isStoreHost = false;
    for (const auto& known : endpoints.detailHosts) isStoreHost = isStoreHost || *host == known;
    if (!isStoreHost) return std::nullopt;
    std::string_view path = url->path();
    // Path components are tried from last to first. A trailing slash only yields an empty
    // component, which is no ID, and the search moves on to the one before it.
    while (!path.empty()) {
        auto slash = path.rfind('/');
        // Unescaped after the split, so an escaped slash stays inside its component.
        auto component = unescaped(slash == std::string_view::npos ? path : path.substr(slash + 1));
        if (isExtensionID(component)) return component;
        if (slash == std::string_view::npos) break;
        path = path.substr(0, slash);
    }
    return std::nullopt;
}

std::optional<std::string> extensionName(std::string_view pageTitle) {
    // A title that is nothing but the suffix names no extension. "Dark Mode - Chrome Web Store"
    // gives "Dark Mode".
    if (pageTitle.size() <= titleSuffix.size() || !pageTitle.ends_with(titleSuffix)) return std::nullopt;
    return std::string(pageTitle.substr(0, pageTitle.size() - titleSuffix.size()));
}

std::string addTitle(std::string_view pageTitle) {
    std::optional<std::string> name = extensionName(pageTitle);
    return name ? "Add \u201c" + *name + "\u201d" : "Add This Extension";
}

URL updateCheckURL(std::string_view id, const Endpoints& endpoints) {
    const std::string& endpoint = endpoints.updateService.absoluteString();
    // Cuts off a query or fragment the service address may carry, since the request brings its own
    // query; with neither, the whole address is kept.
    std::string text = endpoint.substr(0, endpoint.find_first_of("?#"));
    // The escapes inside "x" are part of the protocol and stay as written.
    text += "?response=updatecheck&acceptformat=crx3&prodversion=999.0&x=id%3D";
    // The ID goes in unescaped, which is why it must be valid. Once decoded, the value of "x"
    // reads "id=", the ID, then "&uc".
    text += id;
    text += "%26uc";
    return *URL::parse(text);
}

bool isPackageURLAllowed(const URL& url, const Endpoints& endpoints) {
    auto scheme = url.scheme();
    auto host = url.host();
    if (!scheme || !host || host->empty()) return false;
    // Over https the host is not compared with anything, so packages may come from hosts other
    // than the store's.
    if (*scheme == "https") return true;
    return *scheme == "http" && endpoints.isLocal() && *host == "127.0.0.1";
}

std::optional<Update> update(std::span<const std::uint8_t> answer, std::string_view id, const Endpoints& endpoints) {
    pugi::xml_document document;
    // The result is ignored on purpose: a tree cut short still counts up to the cut.
    document.load_buffer(answer.data(), answer.size(), pugi::parse_default, pugi::encoding_auto);
    UpdateCheckReader reader(id, endpoints);
    walk(document, reader);
    return reader.result();
}

std::span<const std::uint8_t> zip(std::span<const std::uint8_t> crx) {
    // The fixed part is 12 bytes: four of magic, four of version and four with the length of the
    // header that follows.
    if (crx.size() < 12) throw InvalidCRX();
    if (crx[0] != 'C' || crx[1] != 'r' || crx[2] != '2' || crx[3] != '4') throw InvalidCRX();
    if (littleEndian32(crx.data() + 4) != 3) throw InvalidCRX();
    // Added in 64 bits, as a length near the 32-bit limit would wrap round to a small offset. A
    // length of 100 puts the archive at byte 112; a package of just 112 bytes has no archive and
    // is refused.
    std::uint64_t start = 12 + std::uint64_t(littleEndian32(crx.data() + 8));
    if (start >= crx.size()) throw InvalidCRX();
    return crx.subspan(static_cast<std::size_t>(start));
}

bool isVersion(std::string_view version, std::string_view newerThan) {
    auto mine = versionPieces(version);
    auto theirs = versionPieces(newerThan);
    // The shorter version is filled up with zeros, so "1.2" and "1.2.0" are equal and neither is
    // newer. Pieces compare as numbers, which makes "1.10" newer than "1.9".
    auto length = std::max(mine.size(), theirs.size());
    mine.resize(length, 0);
    theirs.resize(length, 0);
    for (std::size_t index = 0; index < length; ++index)
        if (mine[index] != theirs[index]) return mine[index] > theirs[index];
    return false;
}

}  // namespace korvalin::ChromeWebStore
