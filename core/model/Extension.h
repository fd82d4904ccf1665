#pragma once

#include <compare>
#include <cstddef>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "base/UUID.h"

namespace korvalin {

// One web extension installed in one Profile.
struct Extension {
    // One permission an extension asks for or holds: an API permission by its
    // manifest name, or a site match pattern. Text is compared exactly.
    struct Permission {
        struct Named {
            std::string name;
            friend auto operator<=>(const Named&, const Named&) = default;
        };
        struct Sites {
            std::string matching;
            friend auto operator<=>(const Sites&, const Sites&) = default;
        };

        std::variant<Named, Sites> value;

        static Permission named(std::string name) { return Permission{Named{std::move(name)}}; }
        static Permission sites(std::string matching) { return Permission{Sites{std::move(matching)}}; }

        // The name of a named permission, the pattern of a site permission; null otherwise.
        const std::string* namedValue() const;
        const std::string* sitesMatching() const;

        // The warning the user must accept before this permission is granted;
        // absent for a harmless permission.
        std::optional<std::string> warning() const;

        // The lines shown for a set of permissions: the site lines, then the
        // named lines, each merged and sorted; any all-sites pattern stands in
        // for every narrower site pattern.
        static std::vector<std::string> warnings(const std::set<Permission>& permissions);

        // The stored JSON form: {"named":{"_0":name}} or {"sites":{"matching":pattern}}.
        // Reading throws DecodingError.
        nlohmann::json json() const;
        static Permission fromJSON(const nlohmann::json& value);
        std::string jsonText() const;
        static Permission fromJSONText(std::string_view text);

        // The stored form of a set: a compact JSON array of the objects above, "[]"
        // when empty. Reading accepts any element order and spacing, and throws
        // DecodingError for anything else.
        static std::string jsonText(const std::set<Permission>& permissions);
        static std::set<Permission> setFromJSONText(std::string_view text);

        friend auto operator<=>(const Permission&, const Permission&) = default;
        friend bool operator==(const Permission&, const Permission&) = default;
    };

    UUID id{};
    std::string name{};
    bool isPinned = true;              // its icon is shown in the extensions bar
    std::set<Permission> allowed{};    // granted by the user
    std::set<Permission> refused{};    // declined by the user
    std::optional<std::string> chromeWebStoreID{};  // set when it came from the store

    friend bool operator==(const Extension&, const Extension&) = default;
};

}  // namespace korvalin

template <>
struct std::hash<korvalin::Extension::Permission> {
    std::size_t operator()(const korvalin::Extension::Permission& permission) const noexcept;
};
