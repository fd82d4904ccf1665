#include <gtest/gtest.h>
#include <gtkmm/init.h>
#include <gtkmm/window.h>

#include "core/store/StoreFixture.h"
#include "downloads/Downloads.h"
#include "extensions/WebExtensions.h"
#include "extensions/engine/WebKitExtensionEngine.h"
#include "gui/MainLoop.h"
#include "sidebar/FaviconLoader.h"
#include "sidebar/SidebarView.h"
#include "sidebar/TabRow.h"
#include "web/DownloadManager.h"
#include "web/SitePermissionRequests.h"

namespace korvalin::storetest {
namespace {

using guitest::runUntil;

class SidebarViewTest : public StoreTest {
protected:
    void SetUp() override { Gtk::init_gtkmm_internals(); }
};

TEST_F(SidebarViewTest, ClickingARowShowsItsTab) {
    Browser& store = open();
    UUID first = store.openTab(url("https://first.example/"));
    UUID second = store.openTab(url("https://second.example/"));
    Downloads downloads(url("file:///tmp/"));
    DownloadManager downloadManager(downloads);
    SitePermissionRequests requests(store);
    WebExtensions extensions(store, [](const Profile&) { return nullptr; }, AppPaths::under(folder / "App"),
                             std::make_unique<WebKitExtensionEngine>(folder / "App", folder / "Unpacked"));
    std::vector<UUID> resets;

    Gtk::Window window;
    auto* sidebar = Gtk::make_managed<SidebarView>(
        store, downloadManager, requests, extensions, std::make_shared<FaviconLoader>(),
        [&](const UUID& id) { resets.push_back(id); },
        [](const std::optional<UUID>&) {});
    window.set_child(*sidebar);
    window.present();
    ASSERT_TRUE(runUntil([&] { return sidebar->get_mapped(); }));

    TabRow* row = sidebar->tabRow(first);
    ASSERT_NE(row, nullptr);
    EXPECT_FALSE(row->data().isVisible);
    EXPECT_EQ(sidebar->addressText(), "second.example");

    row->click(false);
    EXPECT_EQ(store.visibleItem()->id(), first);
    // The same row, redrawn from the store's change on the next turn.
    ASSERT_TRUE(runUntil([&] { return sidebar->tabRow(first) == row && row->data().isVisible; }));
    EXPECT_FALSE(sidebar->tabRow(second)->data().isVisible);
    EXPECT_EQ(sidebar->addressText(), "first.example");

    // Ctrl-click picks the clicked tab and the visible one, showing nothing.
    sidebar->tabRow(second)->click(true);
    ASSERT_TRUE(runUntil([&] { return sidebar->tabRow(second)->data().splitCount == 2; }));
    EXPECT_EQ(row->data().splitCount, 2);
    EXPECT_EQ(store.visibleItem()->id(), first);
    window.destroy();
}

}  // namespace
}  // namespace korvalin::storetest
