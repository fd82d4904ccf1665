#include <gtest/gtest.h>
#include <webkit/webkit.h>

#include "gui/KeyAnswers.h"
#include "gui/LocalServer.h"
#include "gui/MainLoop.h"
#include "gui/PageScript.h"
#include "gui/extensions/ExtensionEngineFixture.h"
#include "support/ContentBlockerRuleset.h"
#include "support/ExtensionPackages.h"

namespace korvalin::guitest {
namespace {

using Json = nlohmann::json;
using Clock = std::chrono::steady_clock;

std::string run(WebKitWebView* view, const std::string& body,
                std::chrono::milliseconds timeout = std::chrono::seconds(60)) {
    auto result = startPageScript(view, body);
    runUntil([&] { return result->done; }, timeout);
    return result->done ? result->text : "unanswered";
}

Resource image(int width) {
    return {"<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(width) + "\" height=\"2\"/>",
            "image/svg+xml"};
}

// An extension whose network rules are the static rulesets given, loaded into
// a controller whose content filters reach a tab view on the local server.
class ExtensionRulesTest : public ::testing::Test, protected ExtensionEngineFixture {
protected:
    void SetUp() override {
        makeEngine();
        showPage(true);
    }
    void TearDown() override { endEngine(); }

    // Rulesets by ID → file text; all enabled at install.
    void install(const std::map<std::string, std::string>& rulesets) {
        Json resources = Json::array();
        testing::PackageFiles files;
        for (const auto& [name, text] : rulesets) {
            resources.push_back({{"id", name}, {"enabled", true}, {"path", name + ".json"}});
            files[name + ".json"] = text;
        }
        files["manifest.json"] = Json{{"manifest_version", 3},
                                      {"name", "Rules"},
                                      {"version", "1"},
                                      {"permissions", {"declarativeNetRequest"}},
                                      {"host_permissions", {"<all_urls>"}},
                                      {"options_page", "options.html"},
                                      {"declarative_net_request", {{"rule_resources", resources}}}}
                                     .dump();
        files["options.html"] = "<!doctype html><title>Options</title>";
        testing::writePackage(folder / "package", files);
        context = loadGranted(
            folder / "package", id,
            {Extension::Permission::named("declarativeNetRequest"), Extension::Permission::sites("<all_urls>")});
    }

    std::size_t filtersInPlace() {
        auto in = engine->netRequestFilters().identifiers();
        return in.count(id.string()) ? in[id.string()].size() : 0;
    }

    WebKitWebView* ownPage() {
        auto page = extensionView(*context);
        webkit_web_view_load_uri(page, (context->baseURL() + "options.html").c_str());
        EXPECT_TRUE(runUntil([&] { return run(page, "return typeof chrome.declarativeNetRequest;") == "object"; },
                             std::chrono::seconds(60)));
        return page;
    }

    // The widths of the images of a page holding `images` once all have loaded or failed (0 for blocked).
    std::string imageWidths(const std::vector<std::string>& images) {
        std::string body = "<!doctype html>";
        for (const auto& source : images) body += "<img src=\"" + source + "\">";
        server.set("/page", {body});
        webkit_web_view_load_uri(view, server.url("/page?" + std::to_string(++loads)).c_str());
        std::string widths;
        runUntil(
            [&] {
                widths = run(view,
                             "if (document.readyState !== 'complete' || !location.search.endsWith('" +
                                 std::to_string(loads) +
                                 "')) return 'loading';"
                                 "return [...document.images].map((i) => i.naturalWidth).join();",
                             std::chrono::seconds(5));
                return widths != "loading" && widths != "unanswered" && !widths.starts_with("exception");
            },
            std::chrono::seconds(60));
        return widths;
    }

    std::string other(const std::string& path) {
        return "http://localhost:" + server.url("").substr(server.url("").rfind(':') + 1) + path;
    }

    LocalServer server{std::map<std::string, Resource>{
        {"/ads.svg", image(4)},
        {"/end.svg", image(4)},
        {"/regex12.svg", image(4)},
        {"/plain.svg", image(4)},
        {"/a.svg", image(4)},
        {"/b.svg", image(4)},
        {"/allowed/c.svg", image(4)},
        {"/options.html", {"<!doctype html>"}},
    }};
    int loads = 0;
};

TEST_F(ExtensionRulesTest, RulesBlockWhatTheyMeanInAPageLoad) {
    install({{"main", R"([
  {"id": 1, "action": {"type": "block"}, "condition": {"urlFilter": "||localhost^", "resourceTypes": ["image"]}},
  {"id": 2, "action": {"type": "block"}, "condition": {"urlFilter": "ads", "excludedRequestDomains": ["localhost"], "resourceTypes": ["image"]}},
  {"id": 3, "action": {"type": "block"}, "condition": {"urlFilter": "/end.svg^", "resourceTypes": ["image"]}},
  {"id": 4, "action": {"type": "block"}, "condition": {"regexFilter": "a(b", "resourceTypes": ["image"]}},
  {"id": 5, "action": {"type": "block"}, "condition": {"regexFilter": "/regex[0-9]+\\.svg$", "resourceTypes": ["image"]}}
])"}});
    ASSERT_TRUE(runUntil([&] { return filtersInPlace() > 0; }, std::chrono::seconds(60)));
    // The first rule blocks where the second's exception applies; a separator at the end of
    // the address; the one broken expression is left out alone.
    EXPECT_EQ(imageWidths({other("/ads.svg"), "/ads.svg", "/end.svg", "/regex12.svg", "/plain.svg"}), "0,0,0,0,4");
    for (const char* path : {"/ads.svg", "/end.svg", "/regex12.svg"}) EXPECT_EQ(server.requestCount(path), 0) << path;
    EXPECT_TRUE(context->problems().empty());
}

TEST_F(ExtensionRulesTest, AContentBlockerOfTheGuaranteedSizeBlocksInAPageLoad) {
    auto ruleset = testing::contentBlockerRuleset("127.0.0.1", "localhost");
    ASSERT_EQ(ruleset.rules.size(), 30000u);
    ASSERT_GT(ruleset.domainEntries, 100000u);
    auto start = Clock::now();
    install({{"blocker", ruleset.rules.dump()}});
    // Its entries are more than one engine filter takes.
    ASSERT_TRUE(runUntil([&] { return filtersInPlace() > 1; }, std::chrono::seconds(240)));
    std::cout << "From install to active: "
              << std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count() << " ms, "
              << filtersInPlace() << " filters\n";
    // A host of an early rule and one of the last rule are blocked; the stronger allow holds in every filter.
    EXPECT_EQ(imageWidths({"/a.svg", other("/b.svg"), other("/allowed/c.svg")}), "0,0,4");
    EXPECT_EQ(server.requestCount("/a.svg") + server.requestCount("/b.svg"), 0);
    auto page = ownPage();
    EXPECT_EQ(run(page, "return JSON.stringify(await chrome.declarativeNetRequest.getEnabledRulesets());"),
              R"(["blocker"])");
    EXPECT_TRUE(context->problems().empty());
}

// A blocker shaped as the public ones (at a quarter of their size here, which compiles in
// seconds; the benchmark takes the whole) blocks in a page load, and after a restart its
// filters load from the store as they are, without its rules being read again, in time
// for the first page.
TEST_F(ExtensionRulesTest, ABlockerOfManySitesBlocksAndBlocksFromTheFirstPageAfterARestart) {
    auto ruleset = testing::contentBlockerOfManySites("127.0.0.1", "localhost", 0.25);
    ASSERT_GT(ruleset.domainEntries, 20000u);
    install({{"blocker", ruleset.rules.dump()}});
    ASSERT_TRUE(runUntil([&] { return filtersInPlace() > 0; }, std::chrono::seconds(240)));
    auto compiled = engine->netRequestFilters().identifiers()[id.string()];
    // A handful of filters, not one for every few thousand entries.
    EXPECT_LE(compiled.size(), 4u);
    EXPECT_EQ(imageWidths({"/a.svg", other("/b.svg"), other("/allowed/c.svg")}), "0,0,4");

    // The browser ends and starts again over the same folders.
    endEngine();
    window = nullptr;
    manager = nullptr;
    session = nullptr;
    makeEngine();
    showPage(true);
    context = loadGranted(
        folder / "package", id,
        {Extension::Permission::named("declarativeNetRequest"), Extension::Permission::sites("<all_urls>")});
    // The page area loads a tab's first page once the rules are back, as here.
    bool restored = false;
    engine->whenRulesRestored([&] { restored = true; });
    ASSERT_TRUE(runUntil([&] { return restored; }, std::chrono::seconds(60)));
    EXPECT_GT(filtersInPlace(), 0u);
    EXPECT_EQ(imageWidths({"/a.svg", other("/b.svg"), other("/allowed/c.svg")}), "0,0,4");
    EXPECT_EQ(engine->netRequestFilters().identifiers()[id.string()], compiled);
    EXPECT_TRUE(engine->netRequestFilters().restored().count(id.string()));
    EXPECT_TRUE(context->problems().empty());
}

TEST_F(ExtensionRulesTest, AMalformedRulesetIsNeitherEnabledNorHiddenFromTheUser) {
    install({{"main", R"([{"id": 1, "action": {"type": "block"}, "condition": {"urlFilter": "/ads.svg"}}])"},
             {"broken", R"([{"id": 1, "action": )"}});
    ASSERT_TRUE(runUntil([&] { return filtersInPlace() > 0; }, std::chrono::seconds(60)));
    auto page = ownPage();
    EXPECT_EQ(run(page, "return JSON.stringify(await chrome.declarativeNetRequest.getEnabledRulesets());"),
              R"(["main"])");
    auto problems = context->problems();
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_NE(problems[0].find("\u201cbroken\u201d"), std::string::npos) << problems[0];
    EXPECT_EQ(imageWidths({"/ads.svg", "/plain.svg"}), "0,4");

    // Rule ids are positive 32-bit integers.
    auto add = [&](const std::string& id) {
        return run(page, "try { await chrome.declarativeNetRequest.updateSessionRules({addRules: [{id: " + id +
                             ", action: {type: 'block'}, condition: {urlFilter: '/x'}}]}); return 'added'; }"
                             " catch (e) { return e.message; }");
    };
    EXPECT_EQ(add("2 ** 31"), "A rule needs an integer id from 1 to 2147483647.");
    EXPECT_EQ(add("2 ** 53"), "A rule needs an integer id from 1 to 2147483647.");
    EXPECT_EQ(add("2 ** 31 - 1"), "added");
}

// Big lists of dynamic rules: the refused ones are answered at once, the accepted
// one acts soon after, and the window answers keys all along.
// An extension that sets its rules several times in a row, as one does as it
// starts, has the set being translated finished and then only the newest one
// translated: never every set side by side, each holding all its rules. The
// newest is the one in force, and every update's promise settles.
TEST_F(ExtensionRulesTest, RulesSetManyTimesInARowAreTranslatedOnlyAsTheNewest) {
    Json big = Json::array();
    for (int i = 0; i < 20000; ++i)
        big.push_back({{"id", i + 1},
                       {"action", {{"type", "block"}}},
                       {"condition", {{"urlFilter", "/big-" + std::to_string(i) + ".svg"}, {"resourceTypes", {"image"}}}}});
    install({{"main", "[]"}, {"big", big.dump()}});
    auto page = ownPage();
    ASSERT_EQ(run(page, "await chrome.declarativeNetRequest.updateEnabledRulesets({disableRulesetIds: ['big']});"
                        "return 'off';"),
              "off");
    for (const char* path : {"/set4.svg", "/set5.svg", "/big-7.svg"}) server.set(path, image(4));
    const std::size_t before = engine->netRequestFilters().translations();
    // The long ruleset again, whose translation takes a while, then four short sets sent at
    // once behind it: each replaces the dynamic rules.
    auto answer = run(page, R"(
const small = (n) => ({removeRuleIds: [2, 3, 4, 5], addRules: [{id: n, action: {type: 'block'},
  condition: {urlFilter: '/set' + n + '.svg', resourceTypes: ['image']}}]});
const updates = [chrome.declarativeNetRequest.updateEnabledRulesets({enableRulesetIds: ['big']})];
for (const n of [2, 3, 4, 5]) updates.push(chrome.declarativeNetRequest.updateDynamicRules(small(n)));
await Promise.all(updates);
return (await chrome.declarativeNetRequest.getDynamicRules()).map((r) => r.id).join();)",
                      std::chrono::seconds(240));
    ASSERT_EQ(answer, "5");
    EXPECT_LE(engine->netRequestFilters().translations() - before, 2u);
    EXPECT_EQ(imageWidths({"/set5.svg", "/set4.svg", "/big-7.svg"}), "0,4,0");
}

TEST_F(ExtensionRulesTest, BigRuleListsAreAnsweredSoonAndTheWindowKeepsAnsweringKeys) {
    install({{"main", "[]"}});
    ASSERT_TRUE(runUntil([&] { return engine->netRequestFilters().identifiers().count(id.string()) == 0; }));
    auto page = ownPage();
    KeyAnswers keys(GTK_WINDOW(window));

    // Adds the rules from the extension's page while keys are pressed one after another;
    // answers what the page tells and how the window answered meanwhile.
    auto flood = [&](const std::string& rules, KeyAnswers::Answering& answering) {
        auto result = startPageScript(
            page, "const pad = '/' + 'x'.repeat(2300);\nconst rules = " + rules +
                      ";\ntry { await chrome.declarativeNetRequest.updateDynamicRules({addRules: rules}); }"
                      " catch (e) { return e.message; }\nreturn 'accepted';");
        auto pressed = keys.answerWhile([&] { return result->done; }, std::chrono::seconds(240));
        EXPECT_TRUE(pressed) << "a key went unheard";
        if (pressed) answering = *pressed;
        return result->done ? result->text : "unanswered";
    };
    auto rules = [](int count, const char* filter) {
        return "Array.from({length: " + std::to_string(count) +
               "}, (_, i) => ({id: i + 1, action: {type: 'block'}, condition: {urlFilter: " + filter + "}}))";
    };
    // More rules than an extension may have are refused as such, without being copied to the
    // browser: written out, these lists are larger than one message may be, and would be
    // refused as that instead.
    for (int count : {30001, 100000}) {
        KeyAnswers::Answering answering;
        EXPECT_EQ(flood(rules(count, "'||host' + i + '.example^' + pad"), answering), "Dynamic rule count exceeded.")
            << count << " rules";
        std::cout << count << " rules refused; " << answering << "\n";
    }

    // The guaranteed number acts on the next load. The list arrives in parts and is checked and
    // translated on a worker, and the window answers while that goes on; what is left on the
    // main loop is storing the list in one piece and putting the filters in place.
    server.set("/host7.svg", image(4));
    KeyAnswers::Answering answering;
    ASSERT_EQ(flood(rules(30000, "'/host' + i + '.svg'"), answering), "accepted");
    std::cout << "30000 rules accepted; " << answering << "\n";
    EXPECT_GE(answering.heard, 3) << answering;
    EXPECT_EQ(imageWidths({"/host7.svg", "/plain.svg"}), "0,4");
}

}  // namespace
}  // namespace korvalin::guitest
