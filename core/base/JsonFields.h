#pragma once

#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "base/Error.h"

namespace korvalin {

// Fields of a JSON object that came from outside (a page, an extension, a
// host): a field of another kind than asked for reads as missing, and
// anything that is not an object has no fields.

inline std::optional<std::string> stringField(const nlohmann::json& object, const char* key) {
    if (!object.is_object()) return std::nullopt;
    auto found = object.find(key);
    if (found == object.end() || !found->is_string()) return std::nullopt;
    return found->get<std::string>();
}

inline std::optional<std::int64_t> integerField(const nlohmann::json& object, const char* key) {
    if (!object.is_object()) return std::nullopt;
    auto found = object.find(key);
    if (found == object.end() || !found->is_number_integer()) return std::nullopt;
    // The parser keeps a whole number past the signed range as unsigned, which
    // would read back as a negative one.
    if (found->is_number_unsigned() &&
        found->get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        return std::nullopt;
    return found->get<std::int64_t>();
}

// Any number, whole or not.
inline std::optional<double> numberField(const nlohmann::json& object, const char* key) {
    if (!object.is_object()) return std::nullopt;
    auto found = object.find(key);
    if (found == object.end() || !found->is_number()) return std::nullopt;
    return found->get<double>();
}

// A list of strings, empty when missing or null; anything else is refused
// with an Error that names the field.
inline std::vector<std::string> stringListField(const nlohmann::json& object, const char* key) {
    std::vector<std::string> result;
    if (!object.is_object()) return result;
    auto found = object.find(key);
    if (found == object.end() || found->is_null()) return result;
    auto refusal = [key] { return Error(std::string("\"") + key + "\" must be a list of strings."); };
    if (!found->is_array()) throw refusal();
    for (const nlohmann::json& item : *found) {
        if (!item.is_string()) throw refusal();
        result.push_back(item.get<std::string>());
    }
    return result;
}

}  // namespace korvalin
