/*
 * Checks how the manager answers an extension that asks for permissions while it runs. request()
 * calls the controller's delegate the way the engine would, and what can be decided from the
 * registry is answered there and then. If something is left for the user, the request joins
 * permissionRequests() and its reply waits. answer() records a decision and finishes the request;
 * manager->finish() alone dismisses it. Either way the reply lists what the registry allows at
 * that moment, and tests compare it with the queue, the stored permissions and the number of queue
 * signals.
 */
#include <gmock/gmock.h>

#include <fstream>

#include "app/extensions/FakeEngine.h"
#include "extensions/WebExtensions.h"
#include "extensionviews/ExtensionPermissionPrompt.h"
#include "support/StoreFixture.h"

namespace korvalin::apptest {
namespace {

using Permission = Extension::Permission;
using Permissions = std::set<Permission>;
using Items = std::set<std::string>;

// The permission questions of one extension loaded in the default Profile,
// asked through the manager's controller delegate as the engine asks them.
class WebExtensionsPermissionsTest : public storetest::StoreTest {
protected:
    // Selects the delegate method request() calls; the items are permission names, match patterns
    // or page addresses accordingly.
    enum class Kind { named, patterns, urls };

    void SetUp() override {
        open();
        // The registry entry and its files have to exist before the manager is made, because the
        // manager loads the installed extensions at its start and uninstalls those whose files are
        // absent.
        extensionID = *browser->installExtension("Asker", browser->activeSpace().profileID, {}, std::nullopt);
        writeFiles(extensionID);
        AppPaths paths{folder / "Data", folder / "Cache", folder / "Config", folder / "Downloads"};
        auto made = std::make_unique<FakeEngine>();
        engine = made.get();
        manager = std::make_unique<WebExtensions>(
            *browser, [](const Profile&) { return nullptr; }, paths, std::move(made), logger());
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
        ASSERT_TRUE(manager->context(extensionID));
        // Connected after loading, so the counter starts with the requests of the test.
        manager->permissionRequestsChanged().connect([this] { ++queueChanges; });
    }
    void TearDown() override { manager.reset(); }

    void writeFiles(const UUID& id) {
        auto files = WebExtensions::filesPath(folder / "Data" / "Extensions", id, false);
        std::filesystem::create_directories(files);
        std::ofstream(files / "manifest.json") << "{}";
    }
    // Another extension, loaded now, that becomes the one asking.
    void replaceAsker(const std::string& name) {
        extensionID = *browser->installExtension(name, browser->activeSpace().profileID, {}, std::nullopt);
        writeFiles(extensionID);
        // The manager was made before this extension was registered, so it is run by hand; true
        // makes a failed load throw instead of just being logged.
        manager->run(*browser->extension(extensionID), *browser->profile(browser->activeSpace().profileID), true);
        ASSERT_TRUE(manager->context(extensionID));
    }

    // Asks as the engine does; the answers arrive in `replies` in order.
    void request(Kind kind, const Items& items, engine::Context* context = nullptr) {
        FakeController& controller = *engine->controller(std::nullopt);
        ASSERT_TRUE(controller.delegate);
        if (!context) context = manager->context(extensionID).get();
        auto reply = [this](Items granted) { replies.push_back(std::move(granted)); };
        switch (kind) {
            case Kind::named: controller.delegate->promptForPermissions(controller, items, nullptr, *context, reply); break;
            case Kind::patterns:
                controller.delegate->promptForPermissionMatchPatterns(controller, items, nullptr, *context, reply);
                break;
            case Kind::urls:
                controller.delegate->promptForPermissionToAccess(controller, items, nullptr, *context, reply);
                break;
        }
    }
    void decide(const Permissions& allowed, const Permissions& refused) {
        browser->allowPermissions(allowed, extensionID);
        browser->refusePermissions(refused, extensionID);
    }
    // The prompt's answer: recorded, then finished.
    void answer(const ExtensionPermissionRequest& request, bool allow) {
        ExtensionPermissionPrompt::record(*browser, *manager, request, allow);
    }
    Extension stored() const { return *browser->extension(extensionID); }

    UUID extensionID;
    FakeEngine* engine = nullptr;
    std::unique_ptr<WebExtensions> manager;
    std::vector<Items> replies;
    int queueChanges = 0;
};

TEST_F(WebExtensionsPermissionsTest, EachRequestIsSettledByTheRegistryOrTheUsersAnswer) {
    const Permission tabs = Permission::named("tabs");
    const Permission bookmarks = Permission::named("bookmarks");
    const Permission storage = Permission::named("storage");
    struct Case {
        const char* name;
        Permissions allowed;
        Permissions refused;
        Kind kind;
        Items items;
        std::optional<Permissions> asked;  // none: answered at once
        // Not used when nothing is asked.
        bool allow;
        Items granted;
        Permissions allowedAfter;
    };
    for (const Case& c : std::vector<Case>{
             {"all allowed already", {tabs, bookmarks}, {}, Kind::named, {"tabs", "bookmarks"}, std::nullopt, false,
              {"tabs", "bookmarks"}, {tabs, bookmarks}},
             {"no warnings are saved and granted", {}, {}, Kind::named, {"storage", "alarms"}, std::nullopt, false,
              {"storage", "alarms"}, {storage, Permission::named("alarms")}},
             {"a refused one is neither asked nor granted", {}, {bookmarks}, Kind::named, {"bookmarks", "storage"},
              std::nullopt, false, {"storage"}, {storage}},
             {"mixed, allowed", {}, {}, Kind::named, {"storage", "tabs"}, Permissions{tabs}, true, {"storage", "tabs"},
              {storage, tabs}},
             {"mixed, not allowed", {}, {}, Kind::named, {"storage", "tabs"}, Permissions{tabs}, false, {"storage"},
              {storage}},
             {"not allowed keeps what was allowed", {bookmarks}, {}, Kind::named, {"bookmarks", "tabs"},
              Permissions{tabs}, false, {"bookmarks"}, {bookmarks}},
             {"a pattern", {}, {}, Kind::patterns, {"https://*.example.com/*"},
              Permissions{Permission::sites("https://*.example.com/*")}, true, {"https://*.example.com/*"},
              {Permission::sites("https://*.example.com/*")}},
             {"two addresses on one host", {}, {}, Kind::urls, {"http://a.test/x", "https://a.test:8443/y?q"},
              Permissions{Permission::sites("*://a.test/*")}, true, {"http://a.test/x", "https://a.test:8443/y?q"},
              {Permission::sites("*://a.test/*")}},
             {"a file address", {}, {}, Kind::urls, {"file:///tmp/page.html"}, Permissions{Permission::sites("file:///*")},
              true, {"file:///tmp/page.html"}, {Permission::sites("file:///*")}},
         }) {
        SCOPED_TRACE(c.name);
        // A new extension for each case, so no decision of an earlier case is found in the
        // registry. Replies and signals are cleared after it has loaded.
        replaceAsker(c.name);
        replies.clear();
        queueChanges = 0;
        decide(c.allowed, c.refused);

        request(c.kind, c.items);
        if (!c.asked) {
            EXPECT_TRUE(manager->permissionRequests().empty());
            EXPECT_EQ(queueChanges, 0);
        } else {
            ASSERT_EQ(manager->permissionRequests().size(), 1u);
            const ExtensionPermissionRequest& pending = manager->permissionRequests().front();
            EXPECT_EQ(pending.extensionID, extensionID);
            EXPECT_EQ(pending.permissions, *c.asked);
            // The engine waits for the user.
            EXPECT_TRUE(replies.empty());
            answer(pending, c.allow);
            EXPECT_TRUE(manager->permissionRequests().empty());
            // One signal when the request joins the queue and one when it leaves.
            EXPECT_EQ(queueChanges, 2);
        }
        ASSERT_EQ(replies.size(), 1u);
        EXPECT_EQ(replies[0], c.granted);
        EXPECT_EQ(stored().allowed, c.allowedAfter);
    }
}

TEST_F(WebExtensionsPermissionsTest, ADismissedRequestGrantsNothingStoresNothingAndIsAskedAgain) {
    request(Kind::named, {"tabs", "storage"});
    ASSERT_EQ(manager->permissionRequests().size(), 1u);
    // A copy, since finishing takes the entry out of the queue and the same request is finished a
    // second time below.
    ExtensionPermissionRequest pending = manager->permissionRequests().front();
    manager->finish(pending);
    EXPECT_THAT(replies, testing::ElementsAre(Items{"storage"}));
    // Storage needs no question and is kept although the prompt was dismissed; tabs ends up
    // neither allowed nor refused, which is why it can be asked again. A refused permission would
    // be dropped without a question.
    EXPECT_EQ(stored().allowed, Permissions{Permission::named("storage")});
    EXPECT_TRUE(stored().refused.empty());
    // Finishing it again changes nothing.
    manager->finish(pending);
    EXPECT_EQ(replies.size(), 1u);
    EXPECT_EQ(queueChanges, 2);

    request(Kind::named, {"tabs"});
    ASSERT_EQ(manager->permissionRequests().size(), 1u);
    EXPECT_EQ(manager->permissionRequests().front().permissions, Permissions{Permission::named("tabs")});
}

TEST_F(WebExtensionsPermissionsTest, TwoRequestsQueueInOrderAndAreAnsweredEachOnItsOwn) {
    request(Kind::named, {"tabs"});
    request(Kind::named, {"tabs", "history"});
    ASSERT_EQ(manager->permissionRequests().size(), 2u);
    auto first = manager->permissionRequests()[0];
    auto second = manager->permissionRequests()[1];
    EXPECT_NE(first.id, second.id);
    EXPECT_EQ(first.permissions, Permissions{Permission::named("tabs")});
    // Pending in the first, asked in the second as well.
    EXPECT_EQ(second.permissions, (Permissions{Permission::named("tabs"), Permission::named("history")}));

    // The answer goes to the second request although the first is older, and it allows tabs for
    // both. The first stays queued all the same: a registry change alone does not finish a pending
    // request.
    answer(second, true);
    EXPECT_THAT(replies, testing::ElementsAre(Items{"tabs", "history"}));
    EXPECT_THAT(manager->permissionRequests(), testing::ElementsAre(first));
    // The answer follows the registry when it goes, not the first request's own question.
    manager->finish(first);
    EXPECT_THAT(replies, testing::ElementsAre(Items{"tabs", "history"}, Items{"tabs"}));
}

TEST_F(WebExtensionsPermissionsTest, RemovalFinishesPendingRequestsInOrderWithWhatWasAllowed) {
    browser->allowPermissions({Permission::named("bookmarks")}, extensionID);
    request(Kind::named, {"bookmarks", "tabs"});
    request(Kind::urls, {"https://a.test/"});
    ASSERT_EQ(manager->permissionRequests().size(), 2u);
    std::vector<size_t> queueSizes;
    // Connected once both requests are waiting, so it records the queue as removal empties it: 2
    // becomes 1, then 0. One signal at the end would give a single 0.
    manager->permissionRequestsChanged().connect([&] { queueSizes.push_back(manager->permissionRequests().size()); });

    bool done = false;
    manager->removeExtension(extensionID, [&] { done = true; });
    while (!done) g_main_context_iteration(nullptr, TRUE);
    // Bookmarks was allowed before and is still granted, while tabs is not. The second request had
    // nothing allowed, and it gets an empty answer instead of none, so the engine is not left
    // waiting.
    EXPECT_THAT(replies, testing::ElementsAre(Items{"bookmarks"}, Items{}));
    EXPECT_THAT(queueSizes, testing::ElementsAre(1u, 0u));
    EXPECT_FALSE(browser->extension(extensionID));
}

TEST_F(WebExtensionsPermissionsTest, AContextThatIsNotTheManagersIsAnsweredEmptyAtOnce) {
    browser->allowPermissions({Permission::named("tabs")}, extensionID);
    // It carries the same extension id as the loaded context but is another object, and the id is
    // not enough to be answered from the registry.
    FakeContext stranger(nullptr, extensionID, extensionID.string());
    request(Kind::named, {"tabs", "history"}, &stranger);
    // One reply that is empty, not an absence of replies: tabs is allowed and still is not
    // granted.
    EXPECT_THAT(replies, testing::ElementsAre(Items{}));
    EXPECT_TRUE(manager->permissionRequests().empty());
}

}  // namespace
}  // namespace korvalin::apptest
