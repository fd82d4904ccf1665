#include <gtest/gtest.h>

#include <string>

#include "base/LeastRecentlyUsed.h"

namespace korvalin {
namespace {

TEST(LeastRecentlyUsedTest, DropsTheValueUsedLongestAgoAndNeverGrowsPastItsCapacity) {
    LeastRecentlyUsed<std::string, int> cache(3);
    cache.insert("a", 1);
    cache.insert("b", 2);
    cache.insert("c", 3);
    ASSERT_NE(cache.find("a"), nullptr);  // "b" is now the oldest
    cache.insert("d", 4);
    EXPECT_EQ(cache.size(), 3u);
    EXPECT_EQ(cache.find("b"), nullptr);
    EXPECT_EQ(*cache.find("a"), 1);
    EXPECT_EQ(*cache.find("c"), 3);
    EXPECT_EQ(*cache.find("d"), 4);

    // Replacing a value keeps one entry and makes it the newest.
    cache.insert("a", 10);
    cache.insert("e", 5);
    cache.insert("f", 6);
    EXPECT_EQ(cache.size(), 3u);
    EXPECT_EQ(*cache.find("a"), 10);
    EXPECT_EQ(cache.find("c"), nullptr);
    EXPECT_EQ(cache.find("d"), nullptr);
}

}  // namespace
}  // namespace korvalin
