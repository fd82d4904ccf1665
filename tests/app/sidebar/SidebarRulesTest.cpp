/*
 * Checks small sidebar decisions apart from their widgets: which favicon addresses may be fetched,
 * what the reload button shows, and how many extension buttons fit.
 */
#include <gtest/gtest.h>

#include "platform/FaviconLoader.h"
#include "sidebar/NavigationFace.h"
#include "support/ModelFixtures.h"

namespace korvalin {
namespace {

using namespace korvalin::fixtures;

TEST(FaviconRule, OnlyWebAddressesAreFetched) {
    struct Case {
        const char* address;
        bool fetched;
    };
    // The scheme decides, in either case: "HTTPS" passes, while file, data and ftp addresses do
    // not.
    const std::vector<Case> cases{
        {"https://example.com/favicon.ico", true},
        {"http://example.com/icon.png", true},
        {"HTTPS://Example.com/icon.png", true},
        {"file:///etc/passwd", false},
        {"data:image/png;base64,AAAA", false},
        {"ftp://example.com/favicon.ico", false},
        {"javascript:alert(1)", false},
        {"about:blank", false},
    };
    for (const Case& c : cases) EXPECT_EQ(isFetchableFavicon(url(c.address)), c.fetched) << c.address;
    EXPECT_FALSE(isFetchableFavicon(std::nullopt));
}

TEST(ReloadButton, FaceFollowsTheFocusedTabsLoading) {
    EXPECT_EQ(reloadFace(std::nullopt), (NavigationFace{"view-refresh-symbolic", "Reload (Ctrl+R)", "win.reload"}));
    // Progress of 0.0 is still a load; only an absent value means that nothing is loading.
    EXPECT_EQ(reloadFace(0.0).action, "win.stop-loading");
    EXPECT_EQ(reloadFace(0.7).help, "Stop (Ctrl+.)");
}

TEST(ExtensionsBar, CapacityByTheRoomLeft) {
    // Only whole buttons count: 83.9 / 28 is just under 3 and gives 2, while 84 gives 3. Negative
    // room gives 0.
    const std::vector<std::pair<double, int>> cases{{0, 0}, {-50, 0}, {27.9, 0}, {28, 1}, {83.9, 2}, {84, 3}, {300, 10}};
    for (auto [room, capacity] : cases) EXPECT_EQ(extensionsBarCapacity(room, 28), capacity) << room;
    // A button width of zero gives no capacity instead of a division by zero.
    EXPECT_EQ(extensionsBarCapacity(100, 0), 0);
}

}  // namespace
}  // namespace korvalin
