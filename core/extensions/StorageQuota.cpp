/*
 * Builds the limits of a storage area and judges a write by the totals it would leave behind.
 * Those totals come from the current usage, the items being replaced and the new values. Nothing
 * is stored here, so the caller does the write once no error comes back.
 */
#include "extensions/StorageQuota.h"

namespace korvalin {

// An area name other than these three gets no limits, so isBounded() is false for it.
StorageQuota StorageQuota::of(std::string_view area, bool unlimited) {
    StorageQuota quota;
    if (area == "local") {
        if (!unlimited) quota.bytes = localBytes;
    } else if (area == "sync") {
        quota.bytes = syncBytes;
        quota.bytesPerItem = syncBytesPerItem;
        quota.items = syncItems;
    } else if (area == "session") {
        quota.bytes = sessionBytes;
        quota.bytesError = "Session storage quota bytes exceeded. Values were not stored.";
    }
    return quota;
}

std::size_t StorageQuota::size(const Items& items) {
    std::size_t total = 0;
    for (const auto& [key, value] : items) total += key.size() + value.size();
    return total;
}

StorageQuota::Usage StorageQuota::usage(const Items& items) { return {size(items), items.size()}; }

namespace {

// What an area holds after a write that replaced `replaced` by `values`.
StorageQuota::Usage after(StorageQuota::Usage usage, const StorageQuota::Items& replaced,
                          const StorageQuota::Items& values) {
    for (const auto& [key, value] : values) {
        auto old = replaced.find(key);
        if (old == replaced.end()) {
            ++usage.items;
        } else {
            // `usage` must already count the replaced item, or this unsigned subtraction wraps.
            // Replacing "a" → "1" by "a" → "123" in an area of 10 bytes gives 10 - 2 + 4 = 12.
            usage.bytes -= key.size() + old->second.size();
        }
        usage.bytes += key.size() + value.size();
    }
    return usage;
}

}  // namespace

std::optional<std::string> StorageQuota::refusal(const Items& current, const Items& values) const {
    Items replaced;
    for (const auto& [key, value] : values)
        if (auto old = current.find(key); old != current.end()) replaced.insert(*old);
    return refusal(usage(current), replaced, values);
}

std::optional<std::string> StorageQuota::refusal(const Usage& usage, const Items& replaced, const Items& values) const {
    // The order decides which error a write breaking several limits reports. Reaching a limit
    // exactly still fits.
    if (bytesPerItem)
        for (const auto& [key, value] : values)
            if (key.size() + value.size() > *bytesPerItem) return "QUOTA_BYTES_PER_ITEM quota exceeded";
    auto total = after(usage, replaced, values);
    if (bytes && total.bytes > *bytes) return bytesError;
    if (items && total.items > *items) return "MAX_ITEMS quota exceeded";
    return std::nullopt;
}

}  // namespace korvalin
