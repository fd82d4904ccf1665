/*
 * Checks that the two permission decisions survive a trip through their stored text, and that text
 * differing in case, by a trailing space or in the word gives no value.
 */
#include <gtest/gtest.h>

#include "model/PermissionDecision.h"

using namespace korvalin;

TEST(PermissionDecisionTest, StoredTextRoundTripsAndOtherTextGivesNoValue) {
    for (PermissionDecision decision : {PermissionDecision::allow, PermissionDecision::block}) {
        EXPECT_EQ(permissionDecisionFromRaw(rawValue(decision)), decision);
    }
    EXPECT_EQ(rawValue(PermissionDecision::allow), "allow");
    EXPECT_EQ(rawValue(PermissionDecision::block), "block");
    for (const char* text : {"Allow", "deny", "blocked", "", "allow "}) {
        EXPECT_EQ(permissionDecisionFromRaw(text), std::nullopt) << text;
    }
}
