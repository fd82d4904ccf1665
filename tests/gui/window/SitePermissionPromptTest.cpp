#include <gtest/gtest.h>

#include "gui/BrowserWindowFixture.h"
#include "gui/LocalServer.h"
#include "gui/MainLoop.h"
#include "gui/PageScript.h"
#include "support/FakeLocationProvider.h"
#include "web/SiteInfoView.h"
#include "web/SitePermissionPrompt.h"

namespace korvalin::guitest {
namespace {

using namespace korvalin::storetest;

// The prompt the sidebar shows now, once it reads `text`.
SitePermissionPrompt* promptReading(SidebarView& sidebar, const std::string& text) {
    SitePermissionPrompt* shown = nullptr;
    runUntil([&] {
        shown = dynamic_cast<SitePermissionPrompt*>(sidebar.shownPermissionPrompt());
        return shown && shown->text() == text;
    });
    // The wait may end without a match, so the text is checked again and the caller gets null
    // rather than a prompt with other words.
    return shown && shown->text() == text ? shown : nullptr;
}

TEST_F(BrowserWindowTest, PagesAskingForTheCameraOrTheLocationGetTheSidebarsPrompt) {
    LocalServer server(std::map<std::string, Resource>{{"/", {"<html><head><title>Asks</title></head></html>"}}});
    open();
    const UUID tab = browser->openTab(*URL::parse(server.url("/")));
    auto fake = std::make_unique<FakeLocationProvider>();
    // The answer is set before the provider is moved into the window, as `fake` must not be used
    // after that.
    fake->answerWith(Location{48.8566, 2.3522, 20, -1, -1, Date::fromUnix(1'700'000'000)});
    auto& window = makeRealWindow(std::move(fake));
    ASSERT_TRUE(runUntil([&] { return browser->tab(tab)->pageTitle == "Asks"; }));
    WebKitWebView* view = WEBKIT_WEB_VIEW(window.webContent().panes().at(tab)->webView());
    // Mock devices let the request reach the prompt on a machine that has no camera.
    webkit_settings_set_enable_mock_capture_devices(webkit_web_view_get_settings(view), TRUE);
    webkit_settings_set_enable_media_stream(webkit_web_view_get_settings(view), TRUE);

    auto camera = startPageScript(view,
                                  "try { await navigator.mediaDevices.getUserMedia({video: true}); return 'granted'; }"
                                  " catch (e) { return 'denied ' + e.name; }");
    SitePermissionPrompt* prompt = promptReading(window.sidebar(), "127.0.0.1 wants to use your camera");
    ASSERT_NE(prompt, nullptr) << "no camera prompt";
    prompt->blockButton().activate();
    ASSERT_TRUE(runUntil([&] { return camera->done; }));
    // NotAllowedError is a refusal; a missing camera would give NotFoundError instead.
    EXPECT_EQ(camera->text, "denied NotAllowedError");

    auto position = startPageScript(view, currentPositionScript);
    prompt = promptReading(window.sidebar(), "127.0.0.1 wants to use your location");
    ASSERT_NE(prompt, nullptr) << "no location prompt";
    // Return in the popover presses its default button, "Allow".
    gtk_widget_activate_action(GTK_WIDGET(prompt->gobj()), "default.activate", nullptr);
    ASSERT_TRUE(runUntil([&] { return position->done; }));
    // The first two numbers are the ones given to the fake provider, so the position came from it.
    EXPECT_EQ(position->text, "48.8566 2.3522 null");
    EXPECT_TRUE(runUntil([&] { return window.sidebar().shownPermissionPrompt() == nullptr; }));
    auto state = startPageScript(view, permissionStateScript);
    ASSERT_TRUE(runUntil([&] { return state->done; }));
    EXPECT_EQ(state->text, "granted");

    // The site information lists both answers; changing one and resetting redraw it.
    window.sidebar().toggleSiteInfo();
    SiteInfoView* info = nullptr;
    ASSERT_TRUE(runUntil([&] { return (info = dynamic_cast<SiteInfoView*>(window.sidebar().shownSiteInfo())); }));
    ASSERT_NE(info->decisionPicker(SitePermission::camera), nullptr);
    EXPECT_EQ(info->decisionPicker(SitePermission::camera)->get_selected(), SiteInfoView::blockChoice);
    EXPECT_EQ(info->decisionPicker(SitePermission::location)->get_selected(), SiteInfoView::allowChoice);
    info->decisionPicker(SitePermission::camera)->set_selected(SiteInfoView::askChoice);
    // Choosing "ask" drops the camera's entry instead of storing a third kind of decision, so only
    // the location is left. The picker goes with the entry, but later, hence the wait below.
    EXPECT_EQ(browser->sitePermissions(tab),
              (std::map<SitePermission, PermissionDecision>{{SitePermission::location, PermissionDecision::allow}}));
    ASSERT_TRUE(runUntil([&] { return info->decisionPicker(SitePermission::camera) == nullptr; }));
    // A button pressed by its activation reports the click a moment later.
    info->resetButton().activate();
    EXPECT_TRUE(runUntil([&] { return browser->sitePermissions(tab).empty(); }));
    EXPECT_TRUE(runUntil([&] { return info->showsEmptyText(); }));
}

}  // namespace
}  // namespace korvalin::guitest
