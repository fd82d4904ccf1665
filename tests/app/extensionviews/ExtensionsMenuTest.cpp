/*
 * Checks when the extensions menu offers to add the extension whose store page is in the focused
 * tab, and how the entry is worded. Each row builds a browser with an optional installed extension
 * and an optional tab, asks addTitleForFocusedTab, and then tears everything down so that no state
 * reaches the next row.
 */
#include <gtest/gtest.h>

#include "extensionviews/ExtensionsMenu.h"
#include "support/StoreFixture.h"

namespace korvalin::apptest {
namespace {

class ExtensionsMenuTest : public storetest::StoreTest {};

TEST_F(ExtensionsMenuTest, TheAddEntryNamesTheStorePageOfAnExtensionTheProfileLacks) {
    // Chrome extension IDs have 32 letters from a to p, so this one has a valid form.
    const std::string id(32, 'c');
    const std::string storePage = "https://chromewebstore.google.com/detail/some-name/" + id;
    struct Case {
        const char* name;
        std::optional<std::string> page;  // none: no tab
        std::string title;
        std::optional<std::string> installedIn;  // "this" or "other" Profile
        std::optional<std::string> entry;
        // The store the browser was given, when not the production one.
        std::optional<std::string> storeHost = std::nullopt;
    };
    for (const Case& c : std::vector<Case>{
             {"no focused tab", std::nullopt, "", std::nullopt, std::nullopt},
             {"not a store page", "https://example.test/" + id, "Clock - Chrome Web Store", std::nullopt, std::nullopt},
             {"named in the title", storePage, "Clock - Chrome Web Store", std::nullopt, "Add “Clock”"},
             {"title without a name", storePage, "Chrome Web Store", std::nullopt, "Add This Extension"},
             {"installed in this Profile", storePage, "Clock - Chrome Web Store", "this", std::nullopt},
             {"installed in another Profile", storePage, "Clock - Chrome Web Store", "other", "Add “Clock”"},
             {"page of the store the browser was given", "https://store.test/detail/some-name/" + id,
              "Clock - Chrome Web Store", std::nullopt, "Add “Clock”", "store.test"},
             {"production page while another store is given", storePage, "Clock - Chrome Web Store", std::nullopt,
              std::nullopt, "store.test"},
         }) {
        SCOPED_TRACE(c.name);
        Browser& store = open();
        const UUID home = store.activeSpace().profileID;
        if (c.installedIn) {
            // Installing in a second Profile must not hide the entry: what counts is the Profile
            // of the active Space.
            const UUID profile = *c.installedIn == "this" ? home : *store.createProfile("Other");
            store.installExtension("Clock", profile, {}, id);
        }
        if (c.page) {
            const UUID tab = store.openTab(*URL::parse(*c.page));
            // The name in the entry comes from this title with its " - Chrome Web Store" ending
            // taken off. A title that is just the store's name leaves none, which gives the
            // general wording.
            store.tabTitleDidChange(tab, c.title);
        }
        ChromeWebStore::Endpoints endpoints = ChromeWebStore::Endpoints::production();
        // Replaces the production hosts instead of adding to them, so the production page no
        // longer counts as a store page.
        if (c.storeHost) endpoints.detailHosts = {*c.storeHost};
        EXPECT_EQ(ExtensionsMenu::addTitleForFocusedTab(store, endpoints), c.entry);
        // The browser goes before its data is deleted, and store, which refers to it, may not be
        // used after this. Without the removal the next row would find this row's Profiles and
        // extensions.
        browser.reset();
        std::filesystem::remove_all(folder / "Data");
    }
}

}  // namespace
}  // namespace korvalin::apptest
