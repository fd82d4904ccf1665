#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <cstring>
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

    // Identifiers are compared very often (every lookup walks them), so compare
    // two words at a time; the order stays that of the bytes.
    friend bool operator==(const UUID& a, const UUID& b) {
        return a.high() == b.high() && a.low() == b.low();
    }
    friend std::strong_ordering operator<=>(const UUID& a, const UUID& b) {
        if (auto order = a.high() <=> b.high(); order != 0) return order;
        return a.low() <=> b.low();
    }

private:
    static std::uint64_t bigEndianWord(const std::uint8_t* bytes) {
        std::uint64_t word;
        std::memcpy(&word, bytes, sizeof word);
        return __builtin_bswap64(word);
    }
    std::uint64_t high() const { return bigEndianWord(bytes.data()); }
    std::uint64_t low() const { return bigEndianWord(bytes.data() + 8); }
};

}  // namespace korvalin

template <>
struct std::hash<korvalin::UUID> {
    std::size_t operator()(const korvalin::UUID& id) const noexcept;
};
