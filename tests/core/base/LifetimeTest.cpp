#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "base/Lifetime.h"

namespace korvalin {
namespace {

TEST(LifetimeTest, ObserversSeeTheirOwnerEnd) {
    std::optional<Lifetime> owner;
    owner.emplace();
    Lifetime::Observer first = owner->observer();
    Lifetime::Observer copy = first;
    EXPECT_TRUE(first.isAlive());
    EXPECT_TRUE(copy.isAlive());

    owner.reset();
    EXPECT_FALSE(first.isAlive());
    EXPECT_FALSE(copy.isAlive());

    // A new owner in the same place is another life: old observers stay told it ended.
    owner.emplace();
    EXPECT_FALSE(first.isAlive());
    EXPECT_TRUE(owner->observer().isAlive());

    // Ended early, it tells its observers, and those made after, that the owner is
    // gone; a guarded pointer then gives nothing.
    int value = 0;
    Lifetime::Guarded<int> guarded = owner->guard(&value);
    EXPECT_EQ(guarded.get(), &value);
    Lifetime::Observer beforeEnd = owner->observer();
    owner->end();
    EXPECT_FALSE(beforeEnd.isAlive());
    EXPECT_FALSE(owner->observer().isAlive());
    EXPECT_EQ(guarded.get(), nullptr);
}

TEST(LifetimeTest, AGuardKeepsItsDataAfterItsOwnerEnds) {
    std::optional<Lifetime> owner;
    owner.emplace();
    int value = 0;
    auto guarded = owner->guard(&value, std::make_unique<std::string>("held"));
    EXPECT_EQ(guarded.get(), &value);
    owner.reset();
    // The owner is gone but what the work holds can still be let go of.
    EXPECT_EQ(guarded.get(), nullptr);
    ASSERT_TRUE(guarded.data);
    EXPECT_EQ(*guarded.data, "held");

    EXPECT_EQ(Lifetime::Guarded<int>().get(), nullptr);
}

TEST(LifetimeTest, SharedOwnersAndUnwatchedWork) {
    auto shared = std::make_shared<int>(0);
    Lifetime::Observer ofShared = shared;
    EXPECT_TRUE(ofShared.isAlive());
    shared.reset();
    EXPECT_FALSE(ofShared.isAlive());

    // Work without an owner always runs.
    EXPECT_TRUE(Lifetime::Observer().isAlive());
}

}  // namespace
}  // namespace korvalin
