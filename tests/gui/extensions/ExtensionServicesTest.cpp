/*
 * Runs an extension in an engine with real WebKit views and a local HTTP server, and checks what
 * its API calls do to page loads, alarms, menus, cookies and notifications. SetUp writes the
 * package to disk and loads it; a test then sends script to the extension's options page and
 * compares the text that comes back. Effects are also read from the other side: image widths in
 * the tab view, request counts at the server, notifications at a fake desktop server. Much of this
 * finishes later on the main loop, so tests poll with runUntil before relying on it. Unloading and
 * loading again under the same id plays a restart.
 */
#include <giomm/application.h>
#include <gtest/gtest.h>
#include <webkit/webkit.h>

#include "common/GObjectRef.h"
#include "gui/LocalServer.h"
#include "gui/MainLoop.h"
#include "gui/PageScript.h"
#include "gui/extensions/ExtensionEngineFixture.h"
#include "platform/GioNotificationCenter.h"
#include "support/ExtensionPackages.h"
#include "support/FakeNotificationServer.h"

namespace korvalin::guitest {
namespace {

// Turns an asynchronous page script into a plain call: it starts the body, keeps the main loop
// turning until the answer is in, and returns its text. On a timeout it returns "unanswered"
// instead of failing the test, so a caller that polls can simply ask again and a comparison shows
// that word in its message.
std::string run(WebKitWebView* view, const std::string& body,
                std::chrono::milliseconds timeout = std::chrono::seconds(40)) {
    auto result = startPageScript(view, body);
    // WebKit delivers a script's result through the main loop, so blocking here without turning it
    // would wait for an answer that could not arrive.
    runUntil([&] { return result->done; }, timeout);
    return result->done ? result->text : "unanswered";
}

// The width is the marker the tests read back as naturalWidth: it tells which of several images
// was really delivered. The height plays no part in any check.
std::string svg(int width) {
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(width) + "\" height=\"2\"/>";
}

Resource image(int width) { return {svg(width), "image/svg+xml"}; }

// The least a tab must answer for the engine to report navigation and menus for a view. The
// pointer is not owned and must be set before didOpenTab, since url() and webView() use it as it
// is. It belongs to no window and claims to be selected and fully loaded at any time, so a test
// that needs a loading change has to announce it itself.
struct FakeTab : engine::Tab {
    WebKitWebView* view = nullptr;
    std::shared_ptr<engine::Window> window(const engine::Context&) const override { return nullptr; }
    WebKitWebView* webView(const engine::Context&) const override { return view; }
    std::optional<std::string> url(const engine::Context&) const override {
        const char* uri = webkit_web_view_get_uri(view);
        // The address is null before the view's first load, and a std::string must not be built
        // from null; an empty string is given instead, so the optional always holds a value.
        return uri ? uri : "";
    }
    std::optional<std::string> title(const engine::Context&) const override { return "Page"; }
    bool isLoadingComplete(const engine::Context&) const override { return true; }
    bool isSelected(const engine::Context&) const override { return true; }
};

// An extension with network rules and alarms, loaded into a controller whose
// content filters reach a tab view on the local server.
class ExtensionServicesTest : public ::testing::Test, protected ExtensionEngineFixture {
protected:
    // The order matters: the engine must exist before it is given anything, and the package must
    // be complete on disk before load() reads it.
    void SetUp() override {
        makeEngine();
        // The callback reads the pointer when it is called, not now. It yields null until
        // showNotificationsOnTheDesktop() sets it, which lets a single test add a desktop after
        // SetUp without loading the extension again.
        engine->setNotificationCenter([this] { return notifications; });
        testing::PackageFiles files;
        // The options page gives the tests a page with the chrome APIs to run script in. Of the
        // two rulesets one starts enabled and one disabled, so that a test can swap them.
        // local.svg is opened to web pages because one rule points at it and one test loads it
        // straight into the tab.
        files["manifest.json"] = R"({
  "manifest_version": 3, "name": "Services", "version": "1",
  "permissions": ["declarativeNetRequest", "alarms", "storage", "webNavigation", "contextMenus", "cookies",
                  "notifications"],
  "host_permissions": ["<all_urls>"],
  "background": {"service_worker": "bg.js"},
  "options_page": "options.html",
  "web_accessible_resources": [{"resources": ["local.svg"], "matches": ["<all_urls>"]}],
  "declarative_net_request": {"rule_resources": [
    {"id": "main", "enabled": true, "path": "rules.json"},
    {"id": "spare", "enabled": false, "path": "spare.json"}]}
})";
        // The text is built at run time because the redirect needs the local server's address.
        // Rule 1 blocks one image, rules 2 to 4 are of kinds expected to have no effect here, and
        // rule 5 blocks a page rather than an image, so it stays out of the way of the width
        // checks.
        files["rules.json"] = R"([
  {"id": 1, "action": {"type": "block"}, "condition": {"urlFilter": "/blocked.svg", "resourceTypes": ["image"]}},
  {"id": 2, "action": {"type": "redirect", "redirect": {"url": ")" + server.url("/target.svg") + R"("}},
   "condition": {"urlFilter": "/moved.svg", "resourceTypes": ["image"]}},
  {"id": 3, "action": {"type": "redirect", "redirect": {"extensionPath": "/local.svg"}},
   "condition": {"urlFilter": "/packaged.svg", "resourceTypes": ["image"]}},
  {"id": 4, "action": {"type": "block"}, "condition": {"regexFilter": "(x|y)\\.svg"}},
  {"id": 5, "action": {"type": "block"}, "condition": {"urlFilter": "/page-blocked", "resourceTypes": ["main_frame"]}}
])";
        // An empty ruleset can be switched on without blocking anything, so a change in the widths
        // after a swap comes from the other ruleset or from the dynamic and session rules.
        files["spare.json"] = "[]";
        // Width 6 is used by no image on the server. If the redirect to the packaged file were
        // applied, the last width of the page would read 6 instead of 2.
        files["local.svg"] = svg(6);
        // The worker appends the name of each alarm it hears to a list in local storage. Storage
        // outlives the worker and the load, so a test can read from any page of the extension what
        // fired, in which order and how often, across an unload.
        files["bg.js"] = R"(
chrome.alarms.onAlarm.addListener(async (alarm) => {
  const {fired = []} = await chrome.storage.local.get("fired");
  await chrome.storage.local.set({fired: [...fired, alarm.name]});
});
)";
        files["options.html"] = "<!doctype html><title>Options</title>";
        testing::writePackage(folder / "package", files);
        showPage(true);
        load();
    }
    // The engine is ended here rather than left to the destructors, because the test's own
    // members, the notification center among them, are still alive at this point and the engine
    // can reach that center through its callback.
    void TearDown() override { endEngine(); }

    // Grants exactly what the manifest asks for; a permission added there has to be added to this
    // list too. Folder and id are the same at each call, so a second load is the same extension
    // coming back and finds its stored alarms, dynamic rules and menu items.
    void load() {
        std::vector<Extension::Permission> grants;
        for (const char* name : {"declarativeNetRequest", "alarms", "storage", "webNavigation", "contextMenus", "cookies",
                                 "notifications"})
            grants.push_back(Extension::Permission::named(name));
        grants.push_back(Extension::Permission::sites("<all_urls>"));
        context = loadGranted(folder / "package", id, grants);
    }
    // Drops the test's own reference once the engine has let go. The context is null from here
    // until load(), so ownPage() must not be called in between, and page pointers from before
    // should be replaced by a new ownPage().
    void unload() {
        engine->unload(context);
        context.reset();
    }

    // Opens the options page and asks again and again until chrome.alarms is an object, since the
    // load is asynchronous and script sent too early meets a page without the API. It therefore
    // suits an extension granted alarms. The check is an EXPECT because an ASSERT can't be used in
    // a function that returns a value.
    WebKitWebView* ownPage() {
        auto page = extensionView(*context);
        webkit_web_view_load_uri(page, (context->baseURL() + "options.html").c_str());
        EXPECT_TRUE(runUntil([&] { return run(page, "return typeof chrome.alarms;") == "object"; }, std::chrono::seconds(40)));
        return page;
    }

    // The widths of the page's images once all have loaded or failed (0 for blocked).
    std::string imageWidths() {
        // The counter gives each load an address of its own. The script compares it with
        // location.search, so with loads at 2 a view still showing /page?1 answers 'loading'
        // instead of passing off the old widths as new.
        webkit_web_view_load_uri(view, server.url("/page?" + std::to_string(++loads)).c_str());
        std::string widths;
        runUntil([&] {
            widths = run(view, "if (document.readyState !== 'complete' || !location.search.endsWith('" + std::to_string(loads) +
                                   "')) return 'loading';"
                                   "return [...document.images].map((i) => i.naturalWidth).join();",
                         // A question sent while the filters change under a loading page can go
                         // unanswered on a busy machine: ask again rather than wait it out.
                         std::chrono::seconds(5));
            // Three texts mean "ask again": the page is not ready, the question timed out, or the
            // script threw. If none gives way in time, the last of them is returned and appears in
            // the failed comparison.
            return widths != "loading" && widths != "unanswered" && !widths.starts_with("exception");
        }, std::chrono::seconds(40));
        return widths;
    }

    // The tab's context menu for a click on the page itself.
    GObjectRef<WebKitContextMenu> pageMenu() {
        // A new context menu carries a floating reference; sinking it makes that a real one, which
        // the GObjectRef then adopts and releases at its end. Without the sink the first code to
        // sink the menu would take over the reference counted here.
        auto menu =
            GObjectRef<WebKitContextMenu>::adopt(WEBKIT_CONTEXT_MENU(g_object_ref_sink(webkit_context_menu_new())));
        auto hit = WEBKIT_HIT_TEST_RESULT(
            g_object_new(WEBKIT_TYPE_HIT_TEST_RESULT, "context", WEBKIT_HIT_TEST_RESULT_CONTEXT_DOCUMENT, nullptr));
        gboolean handled = FALSE;
        // Emitting the signal by hand stands for a right click: the engine's handler adds the
        // extension's items to the menu passed in, and nothing has to appear on screen. The signal
        // returns a boolean, so a place for it must be passed even though it isn't read.
        g_signal_emit_by_name(view, "context-menu", menu.get(), hit, &handled);
        g_object_unref(hit);
        return menu;
    }

    // Rules become engine filters some time after load(), and a page loaded before then would not
    // be blocked. Waiting for an entry under the extension's id closes that gap. It suits only
    // rules that need a filter: with just an allow rule and an empty ruleset no entry appears.
    bool filterInPlace() {
        return runUntil([&] { return engine->netRequestFilters().identifiers().count(id.string()) > 0; },
                        std::chrono::seconds(60));
    }

    // The desktop: a notification server, reached as the browser reaches it, through an
    // application whose actions take the clicks. Kept until the engine has ended.
    GioNotificationCenter& showNotificationsOnTheDesktop() {
        // The strings are the abilities the fake server announces. With "actions" among them
        // buttons can be offered and clicks can come back, which the notification test depends on.
        desktop = std::make_unique<FakeNotificationServer>(std::vector<std::string>{"body", "actions"});
        // NON_UNIQUE keeps the application from claiming its name on the session bus, so a second
        // test process running at the same time does not turn this one into a remote of the first.
        application =
            Gio::Application::create("io.korvalin.ExtensionNotificationsTest", Gio::Application::Flags::NON_UNIQUE);
        application->register_application();
        center = std::make_unique<GioNotificationCenter>(*application);
        // A click on a notification's body arrives as this application action, with the
        // notification's identifier as its string target. Handing it to the center completes the
        // way from the desktop to the extension's onClicked.
        application->add_action_with_parameter(
            NotificationCenter::clickAction, Glib::VARIANT_TYPE_STRING, [this](const Glib::VariantBase& target) {
                center->activated(Glib::VariantBase::cast_dynamic<Glib::Variant<Glib::ustring>>(target).get().raw());
            });
        // A button click carries two values, the identifier and the button's position counted from
        // zero: pressing "No", the second of two, arrives as index 1. The declared type has to
        // agree with the tuple unpacked below, or the cast throws.
        application->add_action_with_parameter(
            NotificationCenter::buttonAction, Glib::VariantType("(si)"), [this](const Glib::VariantBase& target) {
                auto [identifier, index] =
                    Glib::VariantBase::cast_dynamic<Glib::Variant<std::tuple<Glib::ustring, int>>>(target).get();
                center->activated(identifier.raw(), index);
            });
        // From here on the engine's callback finds the center. A test must call this function
        // before the extension creates its first notification.
        notifications = center.get();
        return *center;
    }

    // Members are destroyed in reverse order, so the center goes before the application it was
    // built on, and the desktop server goes last. Keep this order when adding members.
    std::unique_ptr<FakeNotificationServer> desktop;
    Glib::RefPtr<Gio::Application> application;
    std::unique_ptr<GioNotificationCenter> center;
    // Not owned: it points at the center above, and stays null in tests without a desktop.
    NotificationCenter* notifications = nullptr;
    // Built with the fixture, before SetUp needs its address for the rules. The page's image order
    // fixes the order of the widths, and the sizes tell outcomes apart: the second image reads 2
    // if served as asked, 8 if it had been redirected to /target.svg, and 0 if blocked. With the
    // static rules in force the result is "0,2,4,2".
    LocalServer server{std::map<std::string, Resource>{
        {"/page", {"<!doctype html><img src=/blocked.svg><img src=/moved.svg><img src=/plain.svg><img src=/packaged.svg>"}},
        {"/blocked.svg", image(4)},
        {"/moved.svg", image(2)},
        {"/target.svg", image(8)},
        {"/plain.svg", image(4)},
        {"/packaged.svg", image(2)},
    }};
    int loads = 0;
};

TEST_F(ExtensionServicesTest, RulesBlockAndRedirectAndFollowTheExtensionsUpdates) {
    // Without this wait the first load could run ahead of the filter and show the blocked image at
    // its width of 4.
    ASSERT_TRUE(filterInPlace());
    // Static rules: one image blocked; the refused rules (redirects, an alternative) harm none.
    EXPECT_EQ(imageWidths(), "0,2,4,2");
    // A width of 0 could also come from an image that failed to load. That no request reached the
    // server shows it was stopped before it left.
    EXPECT_EQ(server.requestCount("/blocked.svg"), 0);

    auto page = ownPage();
    // Gives success and refusal the same form, a text. The update calls resolve with no value,
    // which JSON.stringify leaves undefined, so "undefined" means the call was accepted; a
    // rejection gives its message instead.
    auto attempt = [&](const std::string& call) {
        return run(page, "try { return JSON.stringify(await " + call + "); } catch (e) { return e.message; }");
    };
    // A higher-priority dynamic allow beats the static block; a session block stops another image.
    EXPECT_EQ(attempt("chrome.declarativeNetRequest.updateDynamicRules({addRules: [{id: 1, priority: 2, action: {type: 'allow'},"
                      " condition: {urlFilter: '/blocked.svg', resourceTypes: ['image']}}]})"),
              "undefined");
    EXPECT_EQ(attempt("chrome.declarativeNetRequest.updateSessionRules({addRules: [{id: 1, action: {type: 'block'},"
                      " condition: {urlFilter: '/plain.svg', resourceTypes: ['image']}}]})"),
              "undefined");
    // The page is loaded right after the awaited updates, with no wait for filters, so this also
    // checks that an update settles only once its rules act. The first image is back at 4 because
    // the allow has priority 2, and the third drops to 0.
    EXPECT_EQ(imageWidths(), "4,2,0,2");
    EXPECT_EQ(attempt("chrome.declarativeNetRequest.getDynamicRules().then((r) => r.map((x) => x.id))"), "[1]");
    // Id 1 is taken by the dynamic allow, so a second dynamic rule with it is refused. The session
    // rule above has the same id without a clash: ids are compared within one set.
    EXPECT_EQ(attempt("chrome.declarativeNetRequest.updateDynamicRules({addRules: [{id: 1, action: {type: 'block'}, condition: {}}]})"),
              "Rule with id 1 does not have a unique ID.");
    EXPECT_EQ(attempt("chrome.declarativeNetRequest.updateSessionRules({addRules: [{id: 2, action: {type: 'jump'}, condition: {}}]})"),
              "Rule with id 2 does not specify a valid action type.");
    // The answer agrees with what happens to static rule 4, whose expression also holds an
    // alternative.
    EXPECT_EQ(attempt("chrome.declarativeNetRequest.isRegexSupported({regex: 'a|b'}).then((r) => r.isSupported)"), "false");

    // Without the static ruleset its block stops; the dynamic allow stays.
    EXPECT_EQ(attempt("chrome.declarativeNetRequest.updateEnabledRulesets({disableRulesetIds: ['main'], enableRulesetIds: ['spare']})"),
              "undefined");
    EXPECT_EQ(attempt("chrome.declarativeNetRequest.getEnabledRulesets()"), R"(["spare"])");
    // The widths are the same as before the swap, for a different reason: the first image now
    // shows because nothing blocks it any more, while the session rule still holds the third at 0.
    EXPECT_EQ(imageWidths(), "4,2,0,2");

    // The next start keeps dynamic rules and the ruleset choice; session rules end.
    unload();
    // Filters are taken away after unload() has returned, so the next page load must wait until
    // none is left.
    EXPECT_TRUE(runUntil([&] { return engine->netRequestFilters().identifiers().empty(); }));
    EXPECT_EQ(imageWidths(), "4,2,4,2");
    load();
    // What is left (the dynamic allow, an empty ruleset) needs no engine filter: the API shows what was kept.
    auto again = ownPage();
    EXPECT_EQ(run(again, "return JSON.stringify(await chrome.declarativeNetRequest.getEnabledRulesets());"),
              R"(["spare"])");
    EXPECT_EQ(run(again, "return JSON.stringify((await chrome.declarativeNetRequest.getDynamicRules()).map((r) => r.id));"),
              "[1]");
    // The third image is back at 4, since the session rule that blocked it ended with the
    // extension, while the dynamic rule was listed again just above.
    EXPECT_EQ(imageWidths(), "4,2,4,2");
}

TEST_F(ExtensionServicesTest, AlarmsFireAndOneMissedWhileClosedFiresAtTheNextStart) {
    auto page = ownPage();
    // The key doesn't exist until the first alarm has fired, hence the empty list in its place.
    // The page is captured by reference: when it is replaced after the restart below, this asks
    // the new one.
    auto fired = [&] { return run(page, "return JSON.stringify((await chrome.storage.local.get('fired')).fired || []);"); };
    // The alarm due soon is set after the listing: on a busy machine it may fire before any listing.
    EXPECT_EQ(run(page, "await chrome.alarms.create('later', {delayInMinutes: 10});"
                        "await chrome.alarms.create({periodInMinutes: 60});"
                        "const listed = JSON.stringify((await chrome.alarms.getAll()).map((a) => [a.name, a.periodInMinutes || 0]));"
                        "await chrome.alarms.create('soon', {when: Date.now() + 200});"
                        "return listed;"),
              R"([["",60],["later",0]])");
    EXPECT_TRUE(runUntil([&] { return fired() == R"(["soon"])"; }, std::chrono::seconds(30))) << fired();
    // An alarm without a period is gone once it has fired, so looking it up finds nothing.
    EXPECT_EQ(run(page, "return String(await chrome.alarms.get('soon'));"), "undefined");
    EXPECT_EQ(run(page, "return String(await chrome.alarms.clear('later'));"), "true");
    EXPECT_EQ(run(page, "return JSON.stringify(await chrome.alarms.create('x', {when: 1, delayInMinutes: 1}).catch((e) => e.message));"),
              "\"Cannot set both when and delayInMinutes.\"");
    // Times no date holds are refused, not stored as no time.
    EXPECT_EQ(run(page, "const refused = [];"
                        "for (const info of [{delayInMinutes: 1e308}, {periodInMinutes: 1e308}, {when: 1e308},"
                        "                    {when: Date.now() + 1e9, periodInMinutes: 1e300}])"
                        "  refused.push(await chrome.alarms.create('far', info).then(() => 'set', (e) => e.message));"
                        "return JSON.stringify([...new Set(refused), await chrome.alarms.get('far')]);"),
              R"(["The alarm's time lies past the latest date there is.",null])");

    // Due while the extension is not loaded: fires once when it starts again.
    EXPECT_EQ(run(page, "await chrome.alarms.create('missed', {when: Date.now() + 300}); return 'set';"), "set");
    // The alarm is due in 300 ms and the extension is unloaded straight away, so its time passes
    // while no worker can hear it.
    unload();
    // The clock counts microseconds, so this is 600 ms from now, twice the alarm's delay. The main
    // loop keeps turning meanwhile, which gives an alarm wrongly left running the chance to show
    // itself.
    auto until = g_get_real_time() + 600 * 1000;
    runUntil([&] { return g_get_real_time() > until; });
    load();
    page = ownPage();
    // The whole list is compared: "soon" shows that storage survived the restart, and a second
    // firing of "missed" before this reading would make the text differ.
    EXPECT_TRUE(runUntil([&] { return fired() == R"(["soon","missed"])"; }, std::chrono::seconds(30))) << fired();
    // What is left is the unnamed hourly alarm. The missed one was used up, "later" was cleared,
    // and the refused "x" and "far" left nothing behind.
    EXPECT_EQ(run(page, "return JSON.stringify((await chrome.alarms.getAll()).map((a) => a.name));"), R"([""])");
}

TEST_F(ExtensionServicesTest, APageARuleBlocksIsReportedAsAnErrorNotAsCompleted) {
    auto tab = std::make_shared<FakeTab>();
    tab->view = view;
    // Navigation is reported for tabs the engine knows, so the view has to be announced as one
    // before the first load.
    engine->didOpenTab(tab);
    ASSERT_TRUE(filterInPlace());
    auto page = ownPage();
    // The listeners keep their events in a global of the options page, where later scripts read
    // them. The prefix lets both /page-blocked and /page through, and the trim drops the blank
    // left when there is no error, giving "onCompleted /page".
    run(page, "window.events = [];"
              "for (const name of ['onBeforeNavigate', 'onCommitted', 'onDOMContentLoaded', 'onCompleted', 'onErrorOccurred'])"
              "  chrome.webNavigation[name].addListener((d) => events.push([name, new URL(d.url).pathname, d.error ? 'error' : ''].join(' ').trim()),"
              "                                         {url: [{pathPrefix: '/page'}]});"
              "return 0;");
    auto events = [&] { return run(page, "return events.join('; ');"); };
    webkit_web_view_load_uri(view, server.url("/page-blocked").c_str());
    // Both conditions are needed: the error must have been reported, and the view must be at rest,
    // so that the next load doesn't cut into the end of this one.
    EXPECT_TRUE(runUntil([&] { return events().find("onErrorOccurred") != std::string::npos && !webkit_web_view_is_loading(view); }))
        << events();
    // A load after it shows that nothing else came of the blocked one.
    webkit_web_view_load_uri(view, server.url("/page").c_str());
    EXPECT_TRUE(runUntil([&] { return events().find("onCompleted /page") != std::string::npos; })) << events();
    // Comparing the full sequence shows what did not happen as well: the blocked page has neither
    // onCommitted nor onCompleted.
    EXPECT_EQ(events(), "onBeforeNavigate /page-blocked; onErrorOccurred /page-blocked error; "
                        "onBeforeNavigate /page; onCommitted /page; onDOMContentLoaded /page; onCompleted /page");
    // The server has no such page, so an error alone could have come from its answer. The count of
    // 0 shows the rule stopped the request first.
    EXPECT_EQ(server.requestCount("/page-blocked"), 0);
}

TEST_F(ExtensionServicesTest, TabsReportNavigationAndTheirMenusCarryTheExtensionsItems) {
    auto tab = std::make_shared<FakeTab>();
    tab->view = view;
    engine->didOpenTab(tab);
    auto page = ownPage();
    // Each event ends with the tab's id and the frame's, 0 being the main frame. The tab opened
    // above has id 1, so asking for the frames of tab 2 finds no tab and gives undefined.
    EXPECT_EQ(run(page, "window.events = [];"
                        "for (const name of ['onBeforeNavigate', 'onCommitted', 'onDOMContentLoaded', 'onCompleted', 'onReferenceFragmentUpdated'])"
                        "  chrome.webNavigation[name].addListener((d) => events.push([name, new URL(d.url).pathname + new URL(d.url).hash, d.tabId, d.frameId].join(' ')),"
                        "                                         {url: [{pathPrefix: '/page'}]});"
                        "return String(await chrome.webNavigation.getAllFrames({tabId: 2}));"),
              "undefined");
    webkit_web_view_load_uri(view, server.url("/page").c_str());
    auto events = [&] { return run(page, "return events.join('; ');"); };
    EXPECT_TRUE(runUntil([&] { return events().find("onCompleted") != std::string::npos; })) << events();
    // Changing the fragment stays within the loaded document. It must come after onCompleted, and
    // adds one onReferenceFragmentUpdated without a new round of load events.
    run(view, "location.hash = 'part'; return 0;");
    EXPECT_TRUE(runUntil([&] { return events().find("onReference") != std::string::npos; })) << events();
    EXPECT_EQ(events(), "onBeforeNavigate /page 1 0; onCommitted /page 1 0; onDOMContentLoaded /page 1 0; onCompleted /page 1 0; "
                        "onReferenceFragmentUpdated /page#part 1 0");
    EXPECT_EQ(run(page, "return (await chrome.webNavigation.getFrame({tabId: 1, frameId: 0})).url;"), server.url("/page#part"));

    // Items by context and page; one stands alone, more go under the extension's name.
    EXPECT_EQ(run(page, "chrome.contextMenus.create({id: 'look', title: 'Look up', contexts: ['link'], targetUrlPatterns: ['*://*/target*']});"
                        "chrome.contextMenus.create({id: 'here', title: 'Here', contexts: ['page', 'link'], documentUrlPatterns: ['http://127.0.0.1/*']});"
                        "chrome.contextMenus.create({title: 'Elsewhere', contexts: ['all'], documentUrlPatterns: ['https://example.com/*']});"
                        "window.clicks = [];"
                        "chrome.contextMenus.onClicked.addListener((info, tab) => clicks.push([info.menuItemId, info.linkUrl, tab.id].join(' ')));"
                        "await chrome.contextMenus.update('here', {title: 'Here!'});"
                        "return String(chrome.contextMenus.create({title: 'x', contexts: ['nowhere']}));"),
              "2");
    // Like pageMenu(), but for a click on anything. It takes over the caller's reference to the
    // hit and returns a menu the caller must release with g_object_unref.
    auto menuFor = [&](WebKitHitTestResult* hit) {
        WebKitContextMenu* menu = webkit_context_menu_new();
        g_object_ref_sink(menu);
        gboolean handled = FALSE;
        g_signal_emit_by_name(view, "context-menu", menu, hit, &handled);
        g_object_unref(hit);
        return menu;
    };
    auto pageMenu = menuFor(WEBKIT_HIT_TEST_RESULT(
        g_object_new(WEBKIT_TYPE_HIT_TEST_RESULT, "context", WEBKIT_HIT_TEST_RESULT_CONTEXT_DOCUMENT, nullptr)));
    // The menu started empty. Of the three items made only "here" fits: "look" wants a link and
    // "Elsewhere" another site. The extension's entry is the last of the two.
    EXPECT_EQ(webkit_context_menu_get_n_items(pageMenu), 2u);
    auto linkMenu = menuFor(WEBKIT_HIT_TEST_RESULT(g_object_new(
        WEBKIT_TYPE_HIT_TEST_RESULT, "context", WEBKIT_HIT_TEST_RESULT_CONTEXT_DOCUMENT | WEBKIT_HIT_TEST_RESULT_CONTEXT_LINK,
        "link-uri", server.url("/target.svg").c_str(), nullptr)));
    ASSERT_EQ(webkit_context_menu_get_n_items(linkMenu), 2u);
    auto group = webkit_context_menu_item_get_submenu(webkit_context_menu_last(linkMenu));
    ASSERT_TRUE(group);
    ASSERT_EQ(webkit_context_menu_get_n_items(group), 2u);
    // Choosing "Look up" tells the extension the link and the tab.
    g_action_activate(webkit_context_menu_item_get_gaction(webkit_context_menu_first(group)), nullptr);
    // The text is the item's id, the link's address and the tab's id, which shows that the click
    // kept the place the menu was opened for.
    EXPECT_TRUE(runUntil([&] { return run(page, "return clicks.join();") == "look " + server.url("/target.svg") + " 1"; }))
        << run(page, "return clicks.join();");
    g_object_unref(pageMenu);
    g_object_unref(linkMenu);

    // The items are still there after a restart.
    unload();
    load();
    // Nothing in the worker creates menu items and no page of the extension was opened since the
    // load, so "here" can only have come from what the engine kept.
    auto again = menuFor(WEBKIT_HIT_TEST_RESULT(
        g_object_new(WEBKIT_TYPE_HIT_TEST_RESULT, "context", WEBKIT_HIT_TEST_RESULT_CONTEXT_DOCUMENT, nullptr)));
    EXPECT_EQ(webkit_context_menu_get_n_items(again), 2u);
    g_object_unref(again);
}

TEST_F(ExtensionServicesTest, WebNavigationReportsWebPagesAndTheExtensionsOwnButNoOtherExtensionsPages) {
    auto tab = std::make_shared<FakeTab>();
    tab->view = view;
    engine->didOpenTab(tab);
    testing::writePackage(folder / "other",
                          {{"manifest.json", R"({"manifest_version": 3, "name": "Other", "version": "1",
        "web_accessible_resources": [{"resources": ["page.html"], "matches": ["<all_urls>"]}]})"},
                           {"page.html", "<!doctype html><title>Other</title>"}});
    // A random id and no grants make this a second extension, independent of the one under test.
    auto other = loadGranted(folder / "other", UUID::random(), {});
    auto page = ownPage();
    run(page,
        "window.urls = []; chrome.webNavigation.onBeforeNavigate.addListener((d) => urls.push(d.url)); return 0;");
    auto heard = [&] { return run(page, "return urls.join(' ');"); };
    auto load = [&](const std::string& url) {
        webkit_web_view_load_uri(view, url.c_str());
        // The address can change as soon as a load starts, and a view that has not started yet is
        // not loading either, so the two are checked together before the next load may begin.
        EXPECT_TRUE(runUntil([&] { return webkit_web_view_get_uri(view) == url && !webkit_web_view_is_loading(view); }))
            << url;
    };
    const std::string own = context->baseURL() + "local.svg";
    load(own);
    load(other->baseURL() + "page.html");
    load(server.url("/plain.svg"));
    // The web page is loaded last on purpose. Once it has been heard, a report about the other
    // extension's page would already stand before it, so the exact comparison below can show that
    // there was none.
    EXPECT_TRUE(runUntil([&] { return heard().ends_with("/plain.svg"); })) << heard();
    EXPECT_EQ(heard(), own + " " + server.url("/plain.svg"));
}

TEST_F(ExtensionServicesTest, TheFirstRadioItemOfAGroupIsCheckedUntilAnotherIsChosen) {
    auto tab = std::make_shared<FakeTab>();
    tab->view = view;
    engine->didOpenTab(tab);
    auto page = ownPage();
    // Two groups: a separator ends the first.
    run(page,
        "window.clicks = [];"
        "chrome.contextMenus.onClicked.addListener((info) => clicks.push(info.menuItemId + ' ' + info.wasChecked));"
        "chrome.contextMenus.create({id: 'a', title: 'A', type: 'radio'});"
        "chrome.contextMenus.create({id: 'b', title: 'B', type: 'radio'});"
        "chrome.contextMenus.create({id: 'line', type: 'separator'});"
        "await new Promise((done) => chrome.contextMenus.create({id: 'c', title: 'C', type: 'radio'}, done));"
        "return 0;");
    // Opens a new menu for each choice, because the check marks are set as it is built. The
    // submenu has four entries with the separator at position 2, so "c" is at 3. Waiting until the
    // count of clicks changes keeps one choice from overtaking the state left by the one before.
    auto choose = [&](int position) {
        auto menu = pageMenu();
        auto group = webkit_context_menu_item_get_submenu(webkit_context_menu_last(menu.get()));
        ASSERT_TRUE(group);
        ASSERT_EQ(webkit_context_menu_get_n_items(group), 4u);
        auto clicks = run(page, "return clicks.length;");
        g_action_activate(
            webkit_context_menu_item_get_gaction(webkit_context_menu_get_item_at_position(group, position)), nullptr);
        EXPECT_TRUE(runUntil([&] { return run(page, "return clicks.length;") != clicks; }));
    };
    // The state before each click is what counts. "a" starts out checked, so its first click says
    // true; "b" was not, and choosing it unchecks "a", whose second click therefore says false.
    // "c" leads the second group and was untouched by all this, so it says true.
    for (int position : {0, 1, 0, 3}) choose(position);
    EXPECT_EQ(run(page, "return clicks.join(', ');"), "a true, b false, a false, c true");
}

TEST_F(ExtensionServicesTest, EventsBeforeABackgroundFirstRunsReachTheListenersItRegisters) {
    // As at the browser's start: the backgrounds wait for the first page, which loads meanwhile.
    unload();
    // Set after the first extension is gone and before the next is loaded, so that the new one's
    // worker can't start on its own.
    engine->holdBackgrounds(true);
    // The worker records what its listeners hear and answers any message with that list, so a page
    // can ask for it without sharing storage with the worker.
    testing::writePackage(folder / "listener", {
        {"manifest.json", R"({"manifest_version": 3, "name": "Listener", "version": "1",
            "permissions": ["webNavigation", "tabs"], "background": {"service_worker": "bg.js"},
            "options_page": "options.html"})"},
        {"bg.js", R"(self.heard = [];
chrome.webNavigation.onCompleted.addListener((d) => heard.push("completed " + new URL(d.url).pathname));
chrome.tabs.onUpdated.addListener((id, info) => { if (info.status === "complete") heard.push("updated " + id); });
chrome.runtime.onMessage.addListener((message, sender, reply) => reply(heard.join("; ")));
)"},
        {"options.html", "<!doctype html><title>Options</title>"},
    });
    context = loadGranted(folder / "listener", UUID::random(),
                          {Extension::Permission::named("webNavigation"), Extension::Permission::named("tabs")});
    auto tab = std::make_shared<FakeTab>();
    tab->view = view;
    engine->didOpenTab(tab);
    webkit_web_view_load_uri(view, server.url("/page").c_str());
    ASSERT_TRUE(runUntil([&] { return pageHasLoaded(view, server.url("/page")); }));
    // The fake tab doesn't notice its view's loading, so the change is announced here. As the tab
    // says it is complete, it becomes the "updated 1" expected below.
    engine->didChangeTabProperties(engine::TabChange::loading, tab);
    // Proves the point of the test: both events have happened and there is still no background
    // that could have registered a listener.
    EXPECT_EQ(context->backgroundView(), nullptr);

    engine->holdBackgrounds(false);
    // ownPage() is of no use here, since it waits for chrome.alarms and this package does not ask
    // for it. The runtime API serves as the sign of readiness instead.
    auto page = extensionView(*context);
    webkit_web_view_load_uri(page, context->optionsPageURL()->c_str());
    ASSERT_TRUE(runUntil([&] { return run(page, "return typeof chrome.runtime.id;") == "string"; }));
    EXPECT_EQ(run(page, "return await chrome.runtime.sendMessage('heard');"), "completed /page; updated 1");
}

TEST_F(ExtensionServicesTest, MenuItemsMovedUnderAnotherParentStayThereAfterARestart) {
    auto tab = std::make_shared<FakeTab>();
    tab->view = view;
    engine->didOpenTab(tab);
    auto page = ownPage();
    // "p" is moved under "k" first, which makes the second attempt a loop: "k" can't go below its
    // own child. The third names a parent that doesn't exist. After the three refusals the tree
    // must still be "k" with "p" inside.
    EXPECT_EQ(run(page, "chrome.contextMenus.create({id: 'p', title: 'P', contexts: ['all']});"
                        "chrome.contextMenus.create({id: 'k', title: 'K', contexts: ['all']});"
                        "await chrome.contextMenus.update('p', {parentId: 'k'});"
                        "const refused = [];"
                        "for (const [id, parentId] of [['k', 'k'], ['k', 'p'], ['p', 'nowhere']])"
                        "  await chrome.contextMenus.update(id, {parentId}).then(() => refused.push('moved'),"
                        "                                                        (e) => refused.push(e.message));"
                        "return refused.join('; ');"),
              "Cannot move menu item k below itself.; Cannot move menu item k below itself.; "
              "Cannot find menu item with id nowhere");
    // The page's menu holds "K" alone, with "P" inside; choosing "P" names both.
    auto chooseOnlyChild = [&] {
        WebKitContextMenu* menu = webkit_context_menu_new();
        g_object_ref_sink(menu);
        auto hit = WEBKIT_HIT_TEST_RESULT(
            g_object_new(WEBKIT_TYPE_HIT_TEST_RESULT, "context", WEBKIT_HIT_TEST_RESULT_CONTEXT_DOCUMENT, nullptr));
        gboolean handled = FALSE;
        g_signal_emit_by_name(view, "context-menu", menu, hit, &handled);
        g_object_unref(hit);
        auto parent = webkit_context_menu_item_get_submenu(webkit_context_menu_last(menu));
        // Checks the form before anything is clicked: two entries, the last opening a submenu with
        // a single child that has no submenu itself. The test for null must come before the count.
        // In any other form nothing is chosen and the caller's ASSERT ends the test.
        bool shaped = webkit_context_menu_get_n_items(menu) == 2 && parent && webkit_context_menu_get_n_items(parent) == 1 &&
                      !webkit_context_menu_item_get_submenu(webkit_context_menu_first(parent));
        if (shaped) g_action_activate(webkit_context_menu_item_get_gaction(webkit_context_menu_first(parent)), nullptr);
        g_object_unref(menu);
        return shaped;
    };
    auto clicks = [&] { return run(page, "return clicks.join();"); };
    // Listeners live in the page that added them. The same script is therefore run again after the
    // restart, in the new page.
    const char* listen = "window.clicks = [];"
                         "chrome.contextMenus.onClicked.addListener((info) => clicks.push(info.parentMenuItemId + '/' + info.menuItemId));"
                         "return 0;";
    run(page, listen);
    ASSERT_TRUE(chooseOnlyChild());
    EXPECT_TRUE(runUntil([&] { return clicks() == "k/p"; })) << clicks();

    unload();
    load();
    page = ownPage();
    run(page, listen);
    ASSERT_TRUE(chooseOnlyChild());
    EXPECT_TRUE(runUntil([&] { return clicks() == "k/p"; })) << clicks();
}

TEST_F(ExtensionServicesTest, CookiesOfTheProfileAreSetReadAndRemoved) {
    auto page = ownPage();
    auto url = server.url("/");
    // expirationDate counts seconds while Date.now() counts milliseconds, hence the division; this
    // one is an hour ahead, so the cookie is not a session cookie. Reading it after the removal
    // gives null.
    EXPECT_EQ(run(page, "const url = '" + url + "';"
                        "await chrome.cookies.set({url, name: 'k', value: 'v', expirationDate: Date.now() / 1000 + 3600});"
                        "const got = await chrome.cookies.get({url, name: 'k'});"
                        "const all = await chrome.cookies.getAll({domain: '127.0.0.1'});"
                        "const removed = await chrome.cookies.remove({url, name: 'k'});"
                        "const after = await chrome.cookies.get({url, name: 'k'});"
                        "return JSON.stringify([got.value, got.session, all.map((c) => c.name), removed.name, after]);"),
              R"(["v",false,["k"],"k",null])");
    // The page sees what the extension set.
    EXPECT_EQ(run(page, "await chrome.cookies.set({url: '" + url + "', name: 'seen', value: '1'}); return 'set';"), "set");
    webkit_web_view_load_uri(view, server.url("/page").c_str());
    // The exact text shows two things: the page shares the cookies the extension sets, and the
    // removed "k" is gone from there too.
    EXPECT_TRUE(runUntil([&] { return run(view, "return document.cookie;") == "seen=1"; }));

    // Changes reach the listener, what the page sets included; the cause tells an overwrite.
    ASSERT_TRUE(runUntil([&] { return engine->cookieChanges().ready(); }));
    run(page, "window.changes = [];"
              "chrome.cookies.onChanged.addListener((c) => changes.push([c.removed ? 'removed' : 'added', c.cookie.name, c.cookie.value, c.cause].join(' ')));"
              "return 0;");
    auto changes = [&] { return run(page, "return changes.join('; ');"); };
    std::string expected;
    // Each step is paired with what it should add to the list of changes. An empty step stands for
    // the page setting a cookie itself. An overwrite is told as two changes, so after the second
    // step the list reads "added k 1 explicit; removed k 1 overwrite; added k 2 explicit".
    for (auto [step, heard] : std::vector<std::pair<std::string, std::string>>{
             {"await chrome.cookies.set({url: '" + url + "', name: 'k', value: '1'});", "added k 1 explicit"},
             {"await chrome.cookies.set({url: '" + url + "', name: 'k', value: '2'});", "removed k 1 overwrite; added k 2 explicit"},
             {"", "added p 3 explicit"},
             {"await chrome.cookies.remove({url: '" + url + "', name: 'k'});", "removed k 2 explicit"},
         }) {
        if (step.empty()) {
            run(view, "document.cookie = 'p=3'; return 0;");
        } else {
            run(page, step + "return 0;");
        }
        expected += (expected.empty() ? "" : "; ") + heard;
        // Waiting for the whole text so far before the next step keeps the changes in order, and
        // an extra event from an earlier step makes a later comparison fail. The cookie "seen" is
        // absent because it was set before the listener was added.
        EXPECT_TRUE(runUntil([&] { return changes() == expected; })) << changes();
    }
}

TEST_F(ExtensionServicesTest, CookiesAreSetOnlyForTheSiteOfTheirAddress) {
    auto page = ownPage();
    // Each refused call says why and writes nothing, whatever the extension's host access.
    EXPECT_EQ(run(page, "const tries = ["
                        "  {url: 'http://www.a.example/', name: 'other', value: '1', domain: 'b.example'},"
                        "  {url: 'http://shop.com/', name: 'suffix', value: '1', domain: 'com'},"
                        "  {url: '" + server.url("/") + "', name: 'big', value: 'v'.repeat(10 * 1024 * 1024)},"
                        "  {url: '" + server.url("/") + "', name: 'forever', value: '1', expirationDate: 1e300},"
                        "  {url: '" + server.url("/") + "', name: 'never', value: '1', expirationDate: NaN},"
                        "  {url: '" + server.url("/") + "', name: 'endless', value: '1', expirationDate: Infinity},"
                        "  {url: 'http://a.example/', name: 'plain', value: '1', secure: true},"
                        "  {url: 'https://a.example/', name: '__Secure-id', value: '1'},"
                        "  {url: 'https://a.example/', name: '__Host-id', value: '1', secure: true, path: '/x'},"
                        "  {url: 'https://a.example/', name: 'wide', value: '1', sameSite: 'no_restriction'}];"
                        "const outcomes = [];"
                        "for (const details of tries) {"
                        "  try { await chrome.cookies.set(details); outcomes.push('set ' + details.name); }"
                        "  catch (error) { outcomes.push(error.message); }"
                        "}"
                        "const all = await chrome.cookies.getAll({});"
                        "return JSON.stringify([outcomes, all.map((c) => c.name)]);"),
              R"([["The cookie's domain \"b.example\" does not match the host of \"http://www.a.example/\".",)"
              R"("The cookie's domain \"com\" is a public suffix.",)"
              R"("The cookie's name and value are larger than 4096 bytes.",)"
              R"("The cookie's expirationDate is no time between 1970 and 9999.",)"
              R"("The cookie's expirationDate is no time between 1970 and 9999.",)"
              R"("The cookie's expirationDate is no time between 1970 and 9999.",)"
              R"("A secure cookie can't be set for the insecure address \"http://a.example/\".",)"
              R"("The cookie \"__Secure-id\" must be secure.",)"
              R"("The cookie \"__Host-id\" must be secure, with no domain and the path \"/\".",)"
              R"("A cookie with sameSite \"no_restriction\" must be secure."],[]])");
    // A parent domain of the address's host is the site's own.
    EXPECT_EQ(run(page, "const set = await chrome.cookies.set({url: 'http://www.a.example/', name: 'k', value: 'v',"
                        "                                     domain: 'a.example'});"
                        "const got = await chrome.cookies.get({url: 'http://a.example/', name: 'k'});"
                        "return [set.domain, set.hostOnly, got && got.value].join();"),
              ".a.example,false,v");
}

TEST_F(ExtensionServicesTest, NotificationsAreShownByTheDesktopAndItsClicksAndClosesReachTheExtension) {
    // Comes before any script, since a notification created earlier would find no center.
    GioNotificationCenter& center = showNotificationsOnTheDesktop();
    // The server's id of what it shows under `summary`, once it shows it.
    auto shownAs = [&](const std::string& summary) -> std::uint32_t {
        // 0 stands for "not shown", and is what is returned if the wait runs out.
        std::uint32_t shown = 0;
        runUntil([&] {
            for (const auto& each : desktop->shown())
                if (each.summary == summary) shown = each.id;
            return shown != 0;
        });
        return shown;
    };

    auto page = ownPage();
    EXPECT_EQ(run(page, "window.heard = [];"
                        "for (const name of ['onClicked', 'onClosed', 'onButtonClicked'])"
                        "  chrome.notifications[name].addListener((...args) => heard.push([name, ...args].join(' ')));"
                        "const made = await chrome.notifications.create('n1', {type: 'basic', iconUrl: 'local.svg', title: 'Hello',"
                        "  message: 'World', buttons: [{title: 'Yes'}, {title: 'No'}]});"
                        "const listed = await chrome.notifications.create({type: 'list', iconUrl: 'local.svg', title: 'List', message: 'Items',"
                        "  items: [{title: 'a', message: 'b'}]});"
                        "const updated = await chrome.notifications.update('n1', {message: 'Again'});"
                        "const missing = await chrome.notifications.update('gone', {message: 'x'});"
                        "const refused = await chrome.notifications.create({type: 'basic', title: 'No message'}).catch((e) => 'refused');"
                        "return JSON.stringify([made, typeof listed, updated, missing, refused,"
                        "  Object.keys(await chrome.notifications.getAll()).length]);"),
              R"(["n1","string",true,false,"refused",2])");
    auto delivered = center.delivered();
    ASSERT_EQ(delivered.size(), 2u);
    // The center knows a notification by the word "extension", the extension's id and the
    // notification's own id, separated by blanks. The pointer is followed without a check, relying
    // on the create call above having succeeded.
    auto first = *center.request("extension " + id.string() + " n1");
    // The list's id was generated, so it is found as the one that isn't n1, whatever order the
    // center gives them in.
    const auto other = delivered[0].identifier == first.identifier ? delivered[1] : delivered[0];
    // On the desktop: the update replaced the first in place, its buttons under it.
    const std::uint32_t hello = shownAs("Hello"), list = shownAs("List");
    // The two may reach the desktop in either order: each is found by its summary.
    auto shownNow = [&](const std::string& summary) {
        for (const auto& each : desktop->shown())
            if (each.summary == summary) return each;
        // An empty value when nothing matches lets the polling below compare and try again instead
        // of failing on a notification that has not arrived.
        return FakeNotificationServer::Shown{};
    };
    // The body begins with the extension's name. Only the message was passed to update(), so
    // finding "Again" under the title "Hello" shows that the other fields were kept.
    ASSERT_TRUE(runUntil([&] { return desktop->shown().size() == 2 && shownNow("Hello").body == "Services\nAgain"; }));
    EXPECT_EQ(shownNow("Hello").id, hello);
    // Actions are a flat list of key and label pairs. "default" is the click on the body and has
    // no label; the buttons use their positions as keys.
    EXPECT_EQ(shownNow("Hello").actions, (std::vector<std::string>{"default", "", "0", "Yes", "1", "No"}));
    EXPECT_EQ(shownNow("List").body, "Services\nItems\na: b");

    // What the user does on the desktop comes back to the listeners: a click on the body, one
    // on the second button, the list dismissed.
    desktop->invoke(hello, "default");
    desktop->invoke(hello, "1");
    desktop->close(list, FakeNotificationServer::dismissedByUser);
    auto heard = [&] { return run(page, "return heard.join('; ');"); };
    // The generated id is what follows the last blank of the center's identifier.
    auto otherID = other.identifier.substr(other.identifier.rfind(' ') + 1);
    EXPECT_TRUE(runUntil([&] { return heard().find("onClosed") != std::string::npos; })) << heard();
    EXPECT_EQ(heard(), "onClicked n1; onButtonClicked n1 1; onClosed " + otherID + " true");
    // Being clicked doesn't close a notification: n1 is still open after two clicks, while the
    // dismissed list is gone.
    EXPECT_EQ(run(page, "return Object.keys(await chrome.notifications.getAll()).join();"), "n1");
    // Another Profile's or the pages' notifications are not the extension's.
    center.activated("extension " + UUID::random().string() + " n1");
    // Cleared by the extension: closed on the desktop, and told once, not again as the desktop confirms.
    EXPECT_EQ(run(page, "return JSON.stringify([await chrome.notifications.clear('n1'), await chrome.notifications.clear('n1'),"
                        "  await chrome.notifications.getAll()]);"),
              R"([true,false,{}])");
    EXPECT_TRUE(center.delivered().empty());
    // The center forgets a cleared notification at once, but the desktop hears of it later, so
    // this has to be waited for.
    EXPECT_TRUE(runUntil([&] { return desktop->shown().empty(); }));
    EXPECT_TRUE(runUntil([&] { return heard().ends_with("onClosed n1 false"); })) << heard();
    // Compared in full after the desktop has closed it, so a second onClosed for n1 would show, as
    // would a click from the foreign identifier used above.
    EXPECT_EQ(heard(), "onClicked n1; onButtonClicked n1 1; onClosed " + otherID + " true; onClosed n1 false");

    // Open notifications are bounded; replacing one and creating after a clear still work.
    EXPECT_EQ(run(page, "const made = await Promise.all(Array.from({length: 1000}, (_, i) =>"
                        "  chrome.notifications.create('f' + i, {type: 'basic', title: 'f' + i, message: 'm'})));"
                        "const over = await chrome.notifications.create('over', {type: 'basic', title: 't', message: 'm'})"
                        "  .catch((e) => e.message);"
                        "const replaced = await chrome.notifications.create('f0', {type: 'basic', title: 'f0', message: 'm2'});"
                        "await chrome.notifications.clear('f1');"
                        "const after = await chrome.notifications.create('after', {type: 'basic', title: 't', message: 'm'});"
                        "const open = Object.keys(await chrome.notifications.getAll()).length;"
                        "return JSON.stringify([made.length, over, replaced, after, open]);"),
              R"([1000,"The extension has 1000 open notifications, the most it may have; clear one before creating another.",)"
              R"("f0","after",1000])");
    // Ones the user dismissed or that expired on the desktop are open no more: others fit in their place.
    desktop->close(shownAs("f2"), FakeNotificationServer::dismissedByUser);
    // Expiry frees a place just as dismissal does, but is reported as not done by the user, hence
    // "f3 false" after "f2 true".
    desktop->close(shownAs("f3"), FakeNotificationServer::expired);
    EXPECT_TRUE(runUntil([&] { return heard().ends_with("onClosed f2 true; onClosed f3 false"); })) << heard();
    // Two of the 1000 are closed, so two more fit and the count is 1000 again. Clearing them all
    // at the end leaves none open, which the count of one delivered notification below depends on.
    EXPECT_EQ(run(page, "const more = await Promise.all(['more1', 'more2'].map((id) =>"
                        "  chrome.notifications.create(id, {type: 'basic', title: id, message: 'm'}).catch((e) => e.message)));"
                        "const open = Object.keys(await chrome.notifications.getAll()).length;"
                        "await Promise.all(Object.keys(await chrome.notifications.getAll()).map((id) => chrome.notifications.clear(id)));"
                        "return JSON.stringify([...more, open]);"),
              R"(["more1","more2",1000])");

    // An extension that ends takes its notifications along; one without the permission posts none.
    run(page, "await chrome.notifications.create('left', {type: 'basic', title: 'Left', message: 'behind'}); return 0;");
    EXPECT_EQ(center.delivered().size(), 1u);
    EXPECT_NE(shownAs("Left"), 0u);
    // The permission is withdrawn while the page is open and the notification is up: the next call
    // is refused without a reload, and "Left" stays for unload() to remove.
    context->setPermissionStatus(Extension::Permission::named("notifications"), engine::PermissionState::deniedExplicitly);
    EXPECT_EQ(run(page, "return await chrome.notifications.getAll().catch((e) => e.message);"),
              "notifications.getAll is not available.");
    unload();
    EXPECT_TRUE(center.delivered().empty());
    EXPECT_TRUE(runUntil([&] { return desktop->shown().empty(); }));
}

}  // namespace
}  // namespace korvalin::guitest
