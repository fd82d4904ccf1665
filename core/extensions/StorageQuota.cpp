#include "extensions/StorageQuota.h"

namespace korvalin {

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

std::optional<std::string> StorageQuota::refusal(const Items& current, const Items& values) const {
    if (bytesPerItem)
        for (const auto& [key, value] : values)
            if (key.size() + value.size() > *bytesPerItem) return "QUOTA_BYTES_PER_ITEM quota exceeded";
    std::size_t total = size(current);
    std::size_t count = current.size();
    for (const auto& [key, value] : values) {
        auto old = current.find(key);
        if (old == current.end()) {
            ++count;
        } else {
            total -= key.size() + old->second.size();
        }
        total += key.size() + value.size();
    }
    if (bytes && total > *bytes) return bytesError;
    if (items && count > *items) return "MAX_ITEMS quota exceeded";
    return std::nullopt;
}

}  // namespace korvalin
