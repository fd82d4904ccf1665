/*
 * Checks the stored text of the four site permissions in both directions, together with their
 * order, and that other text gives no value. Case and a trailing space matter in the comparison.
 */
#include <gtest/gtest.h>

#include "model/SitePermission.h"

using namespace korvalin;

TEST(SitePermissionTest, AllCasesInOrderRoundTripThroughTheirStoredText) {
    const char* expected[] = {"camera", "microphone", "location", "notifications"};
    // A different count ends the test here, before the loop can run past expected.
    ASSERT_EQ(allSitePermissions.size(), 4u);
    for (std::size_t i = 0; i < allSitePermissions.size(); ++i) {
        EXPECT_EQ(rawValue(allSitePermissions[i]), expected[i]);
        EXPECT_EQ(sitePermissionFromRaw(expected[i]), allSitePermissions[i]);
    }
}

TEST(SitePermissionTest, OtherTextGivesNoValue) {
    for (const char* text : {"Camera", "CAMERA", "camera ", "", "mic", "geolocation"}) {
        EXPECT_EQ(sitePermissionFromRaw(text), std::nullopt) << text;
    }
}
