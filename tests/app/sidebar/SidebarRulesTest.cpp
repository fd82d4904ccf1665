#include <gtest/gtest.h>

#include "core/model/ModelFixtures.h"
#include "sidebar/FaviconLoader.h"
#include "sidebar/NavigationFace.h"

namespace korvalin {
namespace {

using namespace korvalin::fixtures;

TEST(FaviconRule, OnlyWebAddressesAreFetched) {
    struct Case {
        const char* address;
        bool fetched;
    };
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
    EXPECT_EQ(reloadFace(0.0).action, "win.stop-loading");
    EXPECT_EQ(reloadFace(0.7).help, "Stop (Ctrl+.)");
}

TEST(ExtensionsBar, CapacityByTopRowWidth) {
    const std::vector<std::pair<double, int>> cases{{180, 0}, {210, 1}, {237, 1}, {238, 2}, {380, 7}, {0, 0}, {-50, 0}};
    for (auto [width, capacity] : cases) EXPECT_EQ(extensionsBarCapacity(width), capacity) << width;
}

}  // namespace
}  // namespace korvalin
