#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/URL.h"

namespace korvalin {

// What the update feed offers: the newest version and the page to get it
// from. The feed is a JSON object: {"version": "0.2.0", "page": "https://…"}.
struct UpdateOffer {
    std::string version;
    URL page;

    friend bool operator==(const UpdateOffer&, const UpdateOffer&) = default;

    // None for a feed that is no such object, has no dotted version, or
    // names a page that is not an https address.
    static std::optional<UpdateOffer> parse(std::string_view feed);
    // Compares dotted numbers part by part, a missing part counting as 0.
    static bool isNewer(const std::string& offered, const std::string& running);
};

}  // namespace korvalin
