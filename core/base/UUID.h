#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace korvalin {

// A random (version 4) identifier, written upper-case with hyphens.
struct UUID {
    std::array<std::uint8_t, 16> bytes{};

    // A new random identifier.
    static UUID random();
    // Reads the 36-character form in either case; absent for anything else.
    static std::optional<UUID> parse(std::string_view text);
    // Reads 16 raw bytes (the stored form); absent for any other length.
    static std::optional<UUID> fromBytes(const void* data, std::size_t size);

    std::string string() const;

    friend bool operator==(const UUID&, const UUID&) = default;
    friend auto operator<=>(const UUID&, const UUID&) = default;
};

}  // namespace korvalin

template <>
struct std::hash<korvalin::UUID> {
    std::size_t operator()(const korvalin::UUID& id) const noexcept;
};
