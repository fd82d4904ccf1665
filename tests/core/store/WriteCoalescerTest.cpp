#include <gtest/gtest.h>

#include "store/WriteCoalescer.h"

namespace korvalin {
namespace {

TEST(WriteCoalescerTest, AKeyIsWrittenAtOnceThenAtMostOnceAnIntervalWithTheRestPending) {
    Date now{1000};
    WriteCoalescer writes([&] { return now; }, 1.0);
    UUID tab = UUID::random(), other = UUID::random();

    EXPECT_TRUE(writes.admit(tab));
    EXPECT_EQ(writes.nextDue(), std::nullopt);
    now = now.adding(0.4);
    EXPECT_FALSE(writes.admit(tab));
    EXPECT_FALSE(writes.admit(tab));
    EXPECT_TRUE(writes.admit(other));  // each tab has its own interval
    EXPECT_EQ(writes.nextDue(), Date{1001});
    EXPECT_TRUE(writes.takeDue().empty());

    now = Date{1001};
    EXPECT_EQ(writes.takeDue(), std::vector<UUID>{tab});
    EXPECT_FALSE(writes.isPending(tab));
    // Taking counts as writing: the next change waits a whole interval again.
    now = now.adding(0.5);
    EXPECT_FALSE(writes.admit(tab));
    EXPECT_EQ(writes.nextDue(), Date{1002});

    // A change after a quiet interval is written at once and clears what was pending.
    now = now.adding(2);
    EXPECT_TRUE(writes.admit(tab));
    EXPECT_FALSE(writes.isPending(tab));
    EXPECT_EQ(writes.nextDue(), std::nullopt);

    EXPECT_FALSE(writes.admit(tab));
    EXPECT_EQ(writes.takeAll(), std::vector<UUID>{tab});
    EXPECT_EQ(writes.nextDue(), std::nullopt);
    EXPECT_TRUE(writes.takeDue().empty());
}

}  // namespace
}  // namespace korvalin
