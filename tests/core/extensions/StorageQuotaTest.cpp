/*
 * Checks which writes each storage area refuses and with which message. Every case gives the items
 * already stored and the items to write, and expects either an error text or nullopt for a write
 * that fits. Sizes are built to the byte, so the cases sit right at a limit or just past it.
 */
#include "extensions/StorageQuota.h"

#include <gtest/gtest.h>

namespace korvalin {
namespace {

using Items = StorageQuota::Items;

// An item of exactly `bytes` (key and JSON text together) under `key`.
std::pair<std::string, std::string> item(const std::string& key, std::size_t bytes) {
    // The digits read as one JSON number. `bytes` must be at least the key's length, since the
    // unsigned subtraction would wrap otherwise; item("a", 8'192) has a value of 8,191 digits.
    return {key, std::string(bytes - key.size(), '1')};
}

// Keys run from "k0" up to count - 1, so 512 items include the "k3" that a case below replaces.
Items manyItems(std::size_t count, std::size_t bytesEach) {
    Items items;
    for (std::size_t i = 0; i < count; ++i) items.insert(item("k" + std::to_string(i), bytesEach));
    return items;
}

TEST(StorageQuotaTest, RefusesWritesPastTheAreasLimits) {
    const std::string bytes = "QUOTA_BYTES quota exceeded";
    struct Case {
        const char* name;
        std::string area;
        bool unlimited;
        Items current;
        Items values;
        std::optional<std::string> error;
    };
    // Each case should break one limit only. In "sync total over", 12 * 8,192 + 5,000 = 103,304
    // bytes, while each single item stays within the 8,192 that the item limit allows.
    const Case cases[] = {
        {"local fills exactly", "local", false, {item("a", 10'000'000)}, {item("b", 485'760)}, std::nullopt},
        {"local one byte over", "local", false, {item("a", 10'000'000)}, {item("b", 485'761)}, bytes},
        {"a replaced value counts once", "local", false, {item("a", 10'000'000)}, {item("a", 10'485'760)},
         std::nullopt},
        {"unlimitedStorage lifts the local limit", "local", true, {}, {item("a", 50'000'000)}, std::nullopt},
        {"unlimitedStorage leaves sync limited", "sync", true, {}, {item("a", 8'193)},
         "QUOTA_BYTES_PER_ITEM quota exceeded"},
        {"sync item at its limit", "sync", false, {}, {item("a", 8'192)}, std::nullopt},
        {"sync total over", "sync", false, manyItems(12, 8'192), {item("x", 5'000)}, bytes},
        {"sync 512 items", "sync", false, manyItems(511, 10), {item("x", 10)}, std::nullopt},
        {"sync 513 items", "sync", false, manyItems(512, 10), {item("x", 10)}, "MAX_ITEMS quota exceeded"},
        {"sync replacing an item adds none", "sync", false, manyItems(512, 10), {item("k3", 20)}, std::nullopt},
        {"session over", "session", false, {item("a", 10'485'760)}, {item("b", 2)},
         "Session storage quota bytes exceeded. Values were not stored."},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        EXPECT_EQ(StorageQuota::of(test.area, test.unlimited).refusal(test.current, test.values), test.error);
    }
}

}  // namespace
}  // namespace korvalin
