/*
 * Checks how the engine's context menu for links and images is rewritten, and which addresses our
 * own entries open. Expected menus are put together from three small helpers, one for an engine
 * item left alone, one for a retitled engine item and one for an entry of ours. Whole vectors are
 * compared, so order, titles and unwanted extra entries are pinned at once.
 */
#include <gtest/gtest.h>

#include "web/LinkMenu.h"

namespace korvalin {
namespace {

// The index is the item's place in the menu the engine gave, not in the rewritten one: kept(2)
// stands sixth in the first expected menu.
LinkMenuItem kept(std::size_t index) {
    return LinkMenuItem{index, std::nullopt, std::nullopt};
}
LinkMenuItem retitled(std::size_t index, const char* title) {
    return LinkMenuItem{index, title, std::nullopt};
}
// An entry of ours carries no index, since it stands for no item of the engine's menu.
LinkMenuItem ours(LinkMenuEntry entry) {
    return LinkMenuItem{std::nullopt, std::nullopt, entry};
}

TEST(LinkMenu, NewWindowItemsNameANewTabAndALinksMenuGetsOurEntriesAfterTheLinksItem) {
    const std::vector<WebKitContextMenuAction> link{
        WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK, WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW,
        WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_LINK_TO_DISK, WEBKIT_CONTEXT_MENU_ACTION_COPY_LINK_TO_CLIPBOARD};
    EXPECT_EQ(rewriteLinkMenu(link, false),
              (std::vector<LinkMenuItem>{kept(0), retitled(1, "Open Link in New _Tab"),
                                         ours(LinkMenuEntry::openInSplit), ours(LinkMenuEntry::openWithReminder),
                                         ours(LinkMenuEntry::openInPrivateWindow), kept(2), kept(3)}));
    EXPECT_EQ(rewriteLinkMenu(link, true),
              (std::vector<LinkMenuItem>{kept(0), retitled(1, "Open Link in New _Tab"),
                                         ours(LinkMenuEntry::openInSplit), kept(2), kept(3)}))
        << "a Private Window adds only the split";

    // An image that is no link: its item is renamed, nothing is added.
    const std::vector<WebKitContextMenuAction> image{WEBKIT_CONTEXT_MENU_ACTION_OPEN_IMAGE_IN_NEW_WINDOW,
                                                     WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_IMAGE_TO_DISK};
    EXPECT_EQ(rewriteLinkMenu(image, false),
              (std::vector<LinkMenuItem>{retitled(0, "Open _Image in New Tab"), kept(1)}));
    // A linked image: both renamed, our entries once, after the link's item.
    const std::vector<WebKitContextMenuAction> linkedImage{WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW,
                                                           WEBKIT_CONTEXT_MENU_ACTION_OPEN_IMAGE_IN_NEW_WINDOW};
    EXPECT_EQ(rewriteLinkMenu(linkedImage, true),
              (std::vector<LinkMenuItem>{retitled(0, "Open Link in New _Tab"), ours(LinkMenuEntry::openInSplit),
                                         retitled(1, "Open _Image in New Tab")}));
    // With no link item to follow, none of our entries is added, so an empty menu stays empty.
    EXPECT_TRUE(rewriteLinkMenu({}, false).empty());
}

TEST(LinkMenu, OurEntriesOpenOnlyWebAddresses) {
    struct Case {
        const char* address;
        bool opens;
    };
    // The scheme decides, whatever its case. The parse result is dereferenced unchecked, so each
    // address listed must be one that URL::parse accepts.
    for (const Case& c : {Case{"https://a.test/x", true}, Case{"http://a.test/", true}, Case{"HTTPS://A.TEST/", true},
                          Case{"javascript:alert(1)", false}, Case{"file:///etc/passwd", false},
                          Case{"data:text/html,hi", false}, Case{"about:blank", false}})
        EXPECT_EQ(opensFromLinkMenu(*URL::parse(c.address)), c.opens) << c.address;
}

}  // namespace
}  // namespace korvalin
