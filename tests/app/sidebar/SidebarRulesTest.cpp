#include <gtest/gtest.h>

#include "core/model/ModelFixtures.h"
#include "sidebar/FaviconLoader.h"
#include "extensions/views/ExtensionsBar.h"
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

TEST(ExtensionsBar, IconsTakeWhatTheBarsOwnButtonLeavesOfItsRoom) {
    struct Case {
        int room, fixed, slot, icons;
    };
    for (const Case& c : std::vector<Case>{
             {30, 30, 28, 0}, {57, 30, 28, 0}, {58, 30, 28, 1}, {230, 30, 28, 7},
             {10, 30, 28, 0}, {0, 0, 28, 0}, {400, 0, 0, 0},
         })
        EXPECT_EQ(ExtensionsBar::iconsFitting(c.room, c.fixed, c.slot), c.icons) << c.room << " " << c.fixed;
}

}  // namespace
}  // namespace korvalin
