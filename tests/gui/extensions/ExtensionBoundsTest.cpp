#include <gtest/gtest.h>
#include <webkit/webkit.h>

#include "extensions/engine/Bridge.h"
#include "gui/LocalServer.h"
#include "gui/MainLoop.h"
#include "gui/PageScript.h"
#include "gui/extensions/ExtensionEngineFixture.h"
#include "support/ExtensionPackages.h"

namespace korvalin::guitest {
namespace {

std::string run(WebKitWebView* view, const std::string& body) {
    return scriptText(view, body, std::chrono::seconds(120));
}

// The Fixture installed in one Profile (the fixture's), beside a second Profile
// ("home") with its own network session, as two Profiles of one window are.
class ExtensionBoundsTest : public ::testing::Test, protected ExtensionEngineFixture {
protected:
    void SetUp() override {
        makeEngine();
        home = webkit_network_session_new((folder / "home").c_str(), (folder / "home-cache").c_str());
        testing::writePackage(folder / "package", testing::fixturePackage(3));
        context =
            loadGranted(folder / "package", id,
                        {Extension::Permission::named("storage"), Extension::Permission::sites("http://127.0.0.1/*")});
        window = gtk_window_new();
        box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
        gtk_window_set_child(GTK_WINDOW(window), box);
        gtk_window_present(GTK_WINDOW(window));
    }
    void TearDown() override {
        endEngine();
        g_object_unref(home);
    }

    // A web page of the Profile whose session is given, loaded.
    WebKitWebView* page(WebKitNetworkSession* of) {
        auto view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "network-session", of, nullptr));
        gtk_widget_set_vexpand(GTK_WIDGET(view), TRUE);
        gtk_box_append(GTK_BOX(box), GTK_WIDGET(view));
        const std::string address = server.url("/");
        webkit_web_view_load_uri(view, address.c_str());
        EXPECT_TRUE(runUntil([&] { return pageIsComplete(view, address, std::chrono::seconds(120)); },
                             std::chrono::seconds(40)));
        return view;
    }
    // The extension's options page with its API ready.
    WebKitWebView* ownPage() {
        auto view = extensionView(*context);
        gtk_widget_set_vexpand(GTK_WIDGET(view), TRUE);
        gtk_box_append(GTK_BOX(box), GTK_WIDGET(view));
        const std::string address = *context->optionsPageURL();
        webkit_web_view_load_uri(view, address.c_str());
        EXPECT_TRUE(runUntil(
            [&] { return pageHasLoaded(view, address) && run(view, "return typeof chrome.storage;") == "object"; },
            std::chrono::seconds(60)));
        return view;
    }
    // A background page running `script` in a Profile whose backgrounds may use 200 MB
    // is ended at the limit and loaded again, until it has ended three times; then it
    // is shown not running, with an action of its own or (`withAction` false) none.
    void hogs(const std::string& script, bool withAction);

    WebKitNetworkSession* home = nullptr;
    GtkWidget* box = nullptr;
    LocalServer server{std::map<std::string, Resource>{{"/", {"<!doctype html><title>Page</title><p>A page</p>"}}}};
};

TEST_F(ExtensionBoundsTest, SharedFilesReachOnlyPagesOfTheExtensionsProfile) {
    const std::string url = context->baseURL() + "shared.txt";
    const std::string load = "const fetched = await fetch('" + url +
                             "').then(r => r.ok ? r.text() : 'status ' + r.status, () => 'refused');"
                             "const framed = await new Promise(done => { const s = document.createElement('script');"
                             "  s.src = '" +
                             url +
                             "'; s.onload = () => done('loaded'); s.onerror = () => done('refused');"
                             "  document.head.appendChild(s); });"
                             "return JSON.stringify([fetched, framed]);";
    // The script element loads the text file as a (broken) script only when it is served.
    EXPECT_EQ(run(page(session), load), "[\"shared with pages\\n\",\"loaded\"]");
    EXPECT_EQ(run(page(home), load), "[\"refused\",\"refused\"]");
}

TEST_F(ExtensionBoundsTest, StorageWritesPastTheQuotasAreRefusedWithTheKnownErrors) {
    auto view = ownPage();
    EXPECT_EQ(run(view,
                  "const s = chrome.storage; return JSON.stringify([s.local.QUOTA_BYTES, s.sync.QUOTA_BYTES,"
                  " s.sync.QUOTA_BYTES_PER_ITEM, s.sync.MAX_ITEMS, s.session.QUOTA_BYTES]);"),
              "[10485760,102400,8192,512,10485760]");
    auto failure = [&](const std::string& call) {
        return run(view, "try { await " + call + "; return 'stored'; } catch (e) { return e.message; }");
    };
    EXPECT_EQ(failure("chrome.storage.local.set({big: 'x'.repeat(10485760)})"), "QUOTA_BYTES quota exceeded");
    EXPECT_EQ(failure("chrome.storage.local.set({fits: 'x'.repeat(1000000)})"), "stored");
    EXPECT_EQ(failure("chrome.storage.sync.set({item: 'x'.repeat(8200)})"), "QUOTA_BYTES_PER_ITEM quota exceeded");
    EXPECT_EQ(failure("chrome.storage.session.set({big: 'x'.repeat(10485760)})"),
              "Session storage quota bytes exceeded. Values were not stored.");
    // What an area holds follows its writes and removals.
    EXPECT_EQ(failure("chrome.storage.session.set({a: 'x'.repeat(6000000), b: 'x'.repeat(4000000)})"), "stored");
    EXPECT_EQ(failure("chrome.storage.session.set({c: 'x'.repeat(1000000)})"),
              "Session storage quota bytes exceeded. Values were not stored.");
    EXPECT_EQ(failure("chrome.storage.session.set({b: 'x'.repeat(3000000)})"), "stored");
    EXPECT_EQ(failure("chrome.storage.session.set({c: 'x'.repeat(1000000)})"), "stored");
    EXPECT_EQ(failure("chrome.storage.session.remove('a').then(() => chrome.storage.session.set({d: 'x'.repeat(5000000)}))"),
              "stored");
    EXPECT_EQ(failure("chrome.storage.session.set({e: 'x'.repeat(1500000)})"),
              "Session storage quota bytes exceeded. Values were not stored.");
    // The callback form reports it as lastError; nothing refused was stored.
    EXPECT_EQ(run(view,
                  "return await new Promise(done => chrome.storage.sync.set("
                  "  Object.fromEntries(Array.from({length: 513}, (_, i) => ['k' + i, i])),"
                  "  () => done(chrome.runtime.lastError.message)));"),
              "MAX_ITEMS quota exceeded");
    EXPECT_EQ(run(view,
                  "const [l, s] = [await chrome.storage.local.get(null), await chrome.storage.sync.get(null)];"
                  "return JSON.stringify([Object.keys(l).sort(), Object.keys(s).length]);"),
              "[[\"fits\",\"installReason\"],0]");
}

TEST_F(ExtensionBoundsTest, AMessageFloodIsRefusedPastTheBoundAndTheWindowKeepsAnswering) {
    auto view = ownPage();
    // How late the window's main loop answers a 10 ms timer while the flood runs.
    struct Beat {
        std::int64_t started = g_get_monotonic_time();
        std::int64_t last = started;
        std::int64_t longest = 0;
        int beats = 0;
    } beat;
    guint timer = g_timeout_add(
        10,
        [](gpointer data) -> gboolean {
            auto beat = static_cast<Beat*>(data);
            auto now = g_get_monotonic_time();
            beat->longest = std::max(beat->longest, now - beat->last);
            beat->last = now;
            ++beat->beats;
            return G_SOURCE_CONTINUE;
        },
        &beat);
    auto outcome =
        run(view,
            "const results = await Promise.all(Array.from({length: 20000}, (_, i) =>"
            "  chrome.runtime.sendMessage({ask: 'flood ' + i}).then(r => r && r.answer ? 'answered' : 'empty',"
            "                                                       e => e.message)));"
            "const counts = {}; for (const r of results) counts[r] = (counts[r] || 0) + 1;"
            "return JSON.stringify(counts);");
    const std::int64_t took = g_get_monotonic_time() - beat.started;
    g_source_remove(timer);
    auto counts = nlohmann::json::parse(outcome, nullptr, false);
    ASSERT_TRUE(counts.is_object()) << outcome;
    // Every message settles: answered by the worker, or refused with the bridge's reason.
    EXPECT_EQ(counts.value("answered", 0) + counts.value(Bridge::tooManyCalls, 0), 20000) << outcome;
    EXPECT_GT(counts.value(Bridge::tooManyCalls, 0), 0) << outcome;
    EXPECT_GT(counts.value("answered", 0), 0) << outcome;
    // Before bounds, such a flood froze the window for many seconds, most of the time it took.
    // Now the main loop turns all along: no pause is half as long as the flood, measured
    // together under the same load.
    EXPECT_GE(beat.beats, 3);
    EXPECT_LT(beat.longest * 2, took) << "longest pause " << beat.longest / 1000 << " ms of " << took / 1000 << " ms";
    std::cout << "longest pause " << beat.longest / 1000 << " ms of " << took / 1000 << " ms\n";
}

void ExtensionBoundsTest::hogs(const std::string& script, bool withAction) {
    nlohmann::json manifest = {{"manifest_version", 2},
                               {"name", "Hog"},
                               {"version", "1"},
                               {"background", {{"scripts", {"bg.js"}}, {"persistent", true}}}};
    if (withAction) manifest["browser_action"] = {{"default_title", "Hog"}};
    testing::writePackage(folder / "hog", {{"manifest.json", manifest.dump()}, {"bg.js", script}});
    WebKitController limited(home, ExtensionStorageDatabase::inMemory(), folder / "unpacked-home");
    std::vector<std::string> logged;
    limited.setLogger(
        Logger([&](LogLevel, std::string_view, std::string_view message) { logged.push_back(std::string(message)); }));
    limited.setBackgroundMemoryLimit(200);
    struct Updates : RefusingDelegate {
        int count = 0;
        std::vector<std::shared_ptr<engine::Window>> openWindows(engine::Controller&, engine::Context&) override {
            return {};
        }
        std::shared_ptr<engine::Window> focusedWindow(engine::Controller&, engine::Context&) override {
            return nullptr;
        }
        void didUpdateAction(engine::Controller&, const std::shared_ptr<engine::Action>&, engine::Context&) override {
            ++count;
        }
    } updates;
    limited.setDelegate(&updates);
    UUID hogID = UUID::random();
    auto hog = std::dynamic_pointer_cast<WebKitContext>(
        limited.makeContext(limited.readExtension(folder / "hog", hogID), hogID, hogID.string()));
    limited.load(hog);
    hog->loadBackgroundContent(nullptr);
    ASSERT_TRUE(runUntil([&] { return !hog->isRunning(); }, std::chrono::seconds(240)));
    const auto ended =
        "The background page of extension " + hog->uniqueID() + " ended: its web process used too much memory. ";
    EXPECT_EQ(logged,
              (std::vector<std::string>{ended + "It is loaded again.", ended + "It is loaded again.",
                                        ended + "It ended 3 times within 10 minutes and is not started again."}));
    // The icon learns of it, action or none.
    EXPECT_GT(updates.count, 0);
    if (withAction) {
        auto action = hog->action(nullptr);
        EXPECT_EQ(action->label(), "Hog (not running)");
        EXPECT_FALSE(action->isEnabled());
    }
    // The other extension's pages go on.
    EXPECT_EQ(run(ownPage(), "return typeof chrome.runtime.id;"), "string");
}

// The engine measures between tasks; a background that never yields is
// measured beside it. The one-task hog stops growing at 600 MB and spins, so a
// watch that fails leaves a stuck process, not a machine out of memory.
TEST_F(ExtensionBoundsTest, ABackgroundPastItsMemoryLimitIsEndedAndAfterThreeEndsShownNotRunning) {
    for (const auto& [how, script] : std::vector<std::pair<std::string, std::string>>{
             {"with an action, between tasks",
              "self.kept = []; setInterval(() => { for (let i = 0; i < 8; ++i)"
              " kept.push(new Float64Array(1024 * 1024).fill(Math.random())); }, 20);"},
             {"without an action, in one task",
              "const kept = []; for (let i = 0; i < 75; ++i) kept.push(new Float64Array(1024 * 1024).fill(i));"
              " for (;;) {}"},
         }) {
        SCOPED_TRACE(how);
        hogs(script, how.starts_with("with an action"));
    }
}

}  // namespace
}  // namespace korvalin::guitest
