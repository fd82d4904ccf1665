#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace korvalin {

// The limits of one storage area of an extension, as extensions are told
// them: an item counts its key's bytes plus its value's JSON text.
struct StorageQuota {
    using Items = std::map<std::string, std::string>;  // key → JSON text

    static constexpr std::size_t localBytes = 10'485'760;
    static constexpr std::size_t sessionBytes = 10'485'760;
    static constexpr std::size_t syncBytes = 102'400;
    static constexpr std::size_t syncBytesPerItem = 8'192;
    static constexpr std::size_t syncItems = 512;

    std::optional<std::size_t> bytes;
    std::optional<std::size_t> bytesPerItem;
    std::optional<std::size_t> items;
    std::string bytesError = "QUOTA_BYTES quota exceeded";

    // The limits of `area` ("local", "sync", "session"); `unlimited` (the
    // extension holds "unlimitedStorage") lifts the local one.
    // What an area holds: its bytes and items.
    struct Usage {
        std::size_t bytes = 0;
        std::size_t items = 0;
        friend bool operator==(const Usage&, const Usage&) = default;
    };

    static StorageQuota of(std::string_view area, bool unlimited);
    static std::size_t size(const Items& items);
    static Usage usage(const Items& items);

    // Whether any limit applies: a write to an area without one need not know what it holds.
    bool isBounded() const { return bytes || bytesPerItem || items; }

    // The error of writing `values` over the area's `current` items, or
    // nothing when the write fits.
    std::optional<std::string> refusal(const Items& current, const Items& values) const;
    // The same from what the area holds (`usage`) and the items the write replaces
    // (`replaced`, those of its keys that exist), so a write reads only what it writes.
    std::optional<std::string> refusal(const Usage& usage, const Items& replaced, const Items& values) const;
};

}  // namespace korvalin
