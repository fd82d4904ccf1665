/*
 * Runs PermissionsAPI against a fake context while the test plays both the delegate and the
 * caller. A test sends an API name and one argument through call(), finds the resulting question
 * in `asked`, and answers it with answerNext(), which may make the API ask its next question or
 * send its reply. Outcomes are read from three places: the reply in `result` or `error`, the
 * permission status in the context, and the reports in `grants`. No main loop is turned, so all of
 * this happens inside the calls themselves.
 */
#include <gmock/gmock.h>

#include "app/extensions/FakeGrants.h"
#include "extensions/engine/PermissionsAPI.h"

namespace korvalin::apptest {
namespace {

using Json = nlohmann::json;
using Items = PermissionsAPI::Items;
using Permission = Extension::Permission;
using State = engine::PermissionState;

// One extension that declares "storage" and optionally "tabs" and 127.0.0.1,
// with the delegate's questions held until the test answers them.
class PermissionsAPITest : public testing::Test {
protected:
    // The two items the manifest requires start as granted, and the optional ones keep the status
    // unknown until an answer grants them.
    PermissionsAPITest()
        : manifest(ExtensionManifest::parse(R"({"manifest_version": 3, "name": "P", "version": "1",
              "permissions": ["storage"], "optional_permissions": ["tabs"],
              "host_permissions": ["https://a.test/*"], "optional_host_permissions": ["http://127.0.0.1/*"]})",
                                            ExtensionMessages())),
          context(nullptr, UUID::random(), "unique") {
        context.setPermissionStatus(Permission::named("storage"), State::grantedExplicitly);
        context.setPermissionStatus(Permission::sites("https://a.test/*"), State::grantedExplicitly);
        // Built in the body because it works on the context and manifest, whose set-up has to come
        // first. The first two callbacks store the answer function instead of calling it, which
        // keeps a request pending for as long as a test wants.
        api = std::make_unique<PermissionsAPI>(
            context, manifest,
            PermissionsAPI::Host{
                [this](const Items& items, auto answer) { asked.push_back({"named", items, std::move(answer)}); },
                [this](const Items& items, auto answer) { asked.push_back({"patterns", items, std::move(answer)}); },
                [this] { return grantedPatterns(context); },
                [this](const Json& added) { grants.push_back(added); }});
    }

    // Calls the API; the outcome lands in `result` or `error`.
    void call(const std::string& api, Json argument) {
        // Clearing both first means that a call still waiting for an answer shows neither, and an
        // earlier outcome can't pass for the new one.
        result.reset();
        error.reset();
        // `this->` is needed because the parameter hides the member of the same name. The argument
        // is wrapped as a list of one, so a null argument arrives as [null].
        this->api->handle(api, Json::array({std::move(argument)}),
                          Bridge::Reply{[this](const Json& value) { result = value; },
                                        [this](const std::string& message) { error = message; }});
    }
    // Answers the oldest question. With none waiting, the assertion fails the test but returns
    // from this helper only.
    void answerNext(const Items& granted) {
        ASSERT_FALSE(asked.empty());
        // The question leaves the list before it is answered, since the answer can push the next
        // question into `asked` while it runs. A reference into the vector could then dangle, and
        // a later erase could remove the wrong entry.
        auto question = std::move(asked.front());
        asked.erase(asked.begin());
        question.answer(granted);
    }

    struct Question {
        std::string kind;
        Items items;
        std::function<void(Items)> answer;
    };
    ExtensionManifest manifest;
    FakeContext context;
    // Held by pointer so that a test can destroy the API while its questions are still open. It is
    // declared after the manifest and context, and so is destroyed before them.
    std::unique_ptr<PermissionsAPI> api;
    std::vector<Question> asked;
    std::vector<Json> grants;
    std::optional<Json> result;
    std::optional<std::string> error;
};

TEST_F(PermissionsAPITest, ItemsTheManifestDoesNotDeclareAreRefusedWithoutAQuestion) {
    struct Case {
        Json request;
        std::string error;
    };
    for (const Case& c : std::vector<Case>{
             {{{"permissions", {"tabs", "history"}}}, PermissionsAPI::undeclared},
             {{{"origins", {"https://b.test/*"}}}, PermissionsAPI::undeclared},
             {{{"origins", {"http://127.0.0.1/*", "<all_urls>"}}}, PermissionsAPI::undeclared},
             {{{"origins", {"not a pattern"}}}, "Invalid value for origin pattern not a pattern."},
             {{{"permissions", "tabs"}}, "\"permissions\" must be a list of strings."},
         }) {
        SCOPED_TRACE(c.request.dump());
        call("permissions.request", c.request);
        EXPECT_EQ(error, c.error);
        EXPECT_FALSE(result);
    }
    EXPECT_TRUE(asked.empty());
}

TEST_F(PermissionsAPITest, ARequestAsksNamesThenPatternsAndIsTrueOnlyWhenAllWasGranted) {
    const Json request = {{"permissions", {"tabs"}}, {"origins", {"http://127.0.0.1/*"}}};
    call("permissions.request", request);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].kind, "named");
    EXPECT_EQ(asked[0].items, Items{"tabs"});
    answerNext({"tabs"});
    // The pattern question comes only after the first was answered.
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].kind, "patterns");
    EXPECT_EQ(asked[0].items, Items{"http://127.0.0.1/*"});
    EXPECT_FALSE(result);
    // Granting no pattern makes the whole request false, yet the name granted a step earlier stays
    // granted and is still reported in `grants`.
    answerNext({});
    EXPECT_EQ(result, Json(false));
    EXPECT_EQ(context.permissionStatus(Permission::named("tabs")), State::grantedExplicitly);
    EXPECT_EQ(context.permissionStatus(Permission::sites("http://127.0.0.1/*")), State::unknown);
    EXPECT_THAT(grants, testing::ElementsAre(Json{{"permissions", {"tabs"}}, {"origins", Json::array()}}));

    // The same request asks for the names again although "tabs" is already granted, so two answers
    // are needed here too.
    call("permissions.request", request);
    answerNext({"tabs"});
    answerNext({"http://127.0.0.1/*"});
    EXPECT_EQ(result, Json(true));
    // Only what is new is reported as added.
    EXPECT_EQ(grants.back(), (Json{{"permissions", Json::array()}, {"origins", {"http://127.0.0.1/*"}}}));

    call("permissions.contains", {{"permissions", {"tabs", "storage"}}, {"origins", {"http://127.0.0.1/a/*"}}});
    EXPECT_EQ(result, Json(true));
    call("permissions.getAll", nullptr);
    // Required and newly granted items come back merged and in sorted order, so "http:" stands
    // before "https:".
    EXPECT_EQ(result, (Json{{"permissions", {"storage", "tabs"}}, {"origins", {"http://127.0.0.1/*", "https://a.test/*"}}}));
}

TEST_F(PermissionsAPITest, ContainsReadsTheStatusAndRemoveChangesNothing) {
    call("permissions.contains", {{"permissions", {"storage", "tabs"}}});
    EXPECT_EQ(result, Json(false));
    call("permissions.contains", {{"origins", {"https://a.test/x/*"}}});
    EXPECT_EQ(result, Json(true));
    call("permissions.contains", {{"origins", {"https://*.test/*"}}});
    EXPECT_EQ(result, Json(false));

    call("permissions.remove", {{"permissions", {"storage"}}, {"origins", {"https://a.test/*"}}});
    EXPECT_EQ(result, Json(false));
    EXPECT_EQ(context.permissionStatus(Permission::named("storage")), State::grantedExplicitly);
    EXPECT_EQ(context.permissionStatus(Permission::sites("https://a.test/*")), State::grantedExplicitly);
}

// The stored answer function outlives the API object. Calling it then must neither reply nor
// change a status, even though the user's answer was a grant.
TEST_F(PermissionsAPITest, AnAnswerAfterTheExtensionWentIsDropped) {
    call("permissions.request", {{"permissions", {"tabs"}}});
    ASSERT_EQ(asked.size(), 1u);
    api.reset();
    answerNext({"tabs"});
    EXPECT_FALSE(result);
    EXPECT_EQ(context.permissionStatus(Permission::named("tabs")), State::unknown);
}

}  // namespace
}  // namespace korvalin::apptest
