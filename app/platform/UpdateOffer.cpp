/*
 * Turns the text of an update feed into a checked offer and decides whether its version beats the
 * running one. Both steps read versions through the same strict number parser, so a malformed
 * version yields no offer and never counts as newer.
 */
#include "platform/UpdateOffer.h"

#include <glib.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <vector>

namespace korvalin {

namespace {

// "1.10.2" → {1, 10, 2}; none unless it is dot-separated decimal numbers.
std::optional<std::vector<unsigned long>> versionParts(const std::string& version) {
    std::vector<unsigned long> parts;
    std::size_t start = 0;
    while (true) {
        std::size_t end = version.find('.', start);
        std::string part = version.substr(start, end == std::string::npos ? std::string::npos : end - start);
        // An empty part rejects "1..2" and "1.". Nine digits at most keep std::stoul within even a
        // 32-bit unsigned long.
        if (part.empty() || part.size() > 9 || part.find_first_not_of("0123456789") != std::string::npos)
            return std::nullopt;
        parts.push_back(std::stoul(part));
        if (end == std::string::npos) return parts;
        start = end + 1;
    }
}

}  // namespace

std::optional<UpdateOffer> UpdateOffer::parse(std::string_view feed) {
    // With exceptions turned off, malformed text gives a discarded value, which is not an object
    // and so fails the next test.
    nlohmann::json json = nlohmann::json::parse(feed, nullptr, false);
    if (!json.is_object()) return std::nullopt;
    auto version = json.find("version");
    auto page = json.find("page");
    if (version == json.end() || !version->is_string() || page == json.end() || !page->is_string())
        return std::nullopt;
    if (!versionParts(version->get<std::string>())) return std::nullopt;
    std::optional<URL> url = URL::parse(page->get<std::string>());
    // The page is opened in the browser: only a secure address of the web.
    if (!url || !url->scheme() || g_ascii_strcasecmp(std::string(*url->scheme()).c_str(), "https") != 0 ||
        !url->host() || url->host()->empty())
        return std::nullopt;
    return UpdateOffer{version->get<std::string>(), *url};
}

bool UpdateOffer::isNewer(const std::string& offered, const std::string& running) {
    auto newer = versionParts(offered);
    auto current = versionParts(running);
    if (!newer || !current) return false;
    // Padding with zeros makes "1.0" equal to "1". The vectors then compare from the left as
    // numbers: {1, 10, 0} is greater than {1, 9, 3}.
    std::size_t count = std::max(newer->size(), current->size());
    newer->resize(count, 0);
    current->resize(count, 0);
    return *newer > *current;
}

}  // namespace korvalin
