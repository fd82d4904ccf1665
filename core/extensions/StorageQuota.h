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
    static StorageQuota of(std::string_view area, bool unlimited);
    static std::size_t size(const Items& items);

    // The error of writing `values` over the area's `current` items, or
    // nothing when the write fits.
    std::optional<std::string> refusal(const Items& current, const Items& values) const;
};

}  // namespace korvalin
