/*
 * Checks how ScriptingAPI::parse turns an API name and its JSON arguments into an Injection, or
 * refuses them with an exact message. The cases cover both the "scripting." calls, which take one
 * object with a target, and the older "tabs." calls, which take an optional tab id followed by the
 * details. Nothing is injected; only the parsed value or the exception text is compared.
 */
#include <gtest/gtest.h>

#include "extensions/engine/ScriptingAPI.h"

namespace korvalin {
namespace {

using Json = nlohmann::json;
using Injection = ScriptingAPI::Injection;

TEST(ScriptingAPITest, CallsAreReadIntoWhatToRunWhere) {
    struct Case {
        const char* api;
        Json args;
        std::optional<Injection> expected;  // none: refused with `error`
        std::string error;
    };
    // Starts from a default Injection and lets `fill` set just what the case expects. As whole
    // values are compared, a field that parse sets beyond those can show up as a difference too.
    auto injection = [](auto fill) {
        Injection made;
        fill(made);
        return std::optional(made);
    };
    for (const Case& c : std::vector<Case>{
             {"scripting.executeScript", Json::parse(R"([{"target": {"tabId": 3}, "func": "(a) => a + 1", "args": [1]}])"),
              injection([](Injection& i) {
                  i.tabID = 3;
                  // The function travels as source text, apart from its arguments, which stay a
                  // JSON list.
                  i.function = "(a) => a + 1";
                  i.args = Json::array({1});
              }),
              ""},
             {"scripting.executeScript",
              Json::parse(R"([{"target": {"tabId": 4, "allFrames": true}, "files": ["a.js", "b.js"], "world": "MAIN"}])"),
              injection([](Injection& i) {
                  // The request also says allFrames, for which this expectation sets no field.
                  i.tabID = 4;
                  i.files = {"a.js", "b.js"};
                  i.mainWorld = true;
              }),
              ""},
             {"scripting.executeScript",
              Json::parse(R"([{"target": {"tabId": 5}, "func": "f", "injectImmediately": true}])"),
              injection([](Injection& i) {
                  i.tabID = 5;
                  i.function = "f";
                  i.immediately = true;
              }),
              ""},
             {"tabs.executeScript", Json::parse(R"([7, {"code": "1", "runAt": "document_start"}])"),
              injection([](Injection& i) {
                  // In this form the tab id is the first argument, and runAt "document_start"
                  // gives the same flag as injectImmediately does in the newer form.
                  i.tabID = 7;
                  i.code = "1";
                  i.legacy = true;
                  i.immediately = true;
              }),
              ""},
             {"scripting.executeScript", Json::parse(R"([{"target": {"tabId": 4}, "func": "f", "files": ["a.js"]}])"),
              std::nullopt, "Exactly one of 'func' or 'files' must be specified."},
             {"scripting.executeScript", Json::parse(R"([{"func": "f"}])"), std::nullopt,
              "A target with a tabId is required."},
             {"scripting.insertCSS", Json::parse(R"([{"target": {"tabId": 2}, "css": "p { color: red }"}])"),
              injection([](Injection& i) {
                  i.tabID = 2;
                  // CSS text lands in the same field as script code; the API name passed to parse
                  // tells them apart.
                  i.code = "p { color: red }";
              }),
              ""},
             {"scripting.removeCSS", Json::parse(R"([{"target": {"tabId": 2}}])"), std::nullopt,
              "Exactly one of 'css' or 'files' must be specified."},
             {"tabs.executeScript", Json::parse(R"([7, {"code": "document.title"}])"), injection([](Injection& i) {
                  // Without runAt the immediate flag keeps its default, unlike in the earlier
                  // tabs.executeScript case.
                  i.tabID = 7;
                  i.code = "document.title";
                  i.legacy = true;
              }),
              ""},
             {"tabs.insertCSS", Json::parse(R"([{"file": "x.css"}])"), injection([](Injection& i) {
                  // The tab id is left out, so the details come first and tabID keeps its default.
                  // The single "file" becomes a list of one.
                  i.files = {"x.css"};
                  i.legacy = true;
              }),
              ""},
             {"tabs.executeScript", Json::parse(R"([7])"), std::nullopt, "Details of what to inject are missing."},
         }) {
        SCOPED_TRACE(c.args.dump());
        if (c.expected) {
            EXPECT_EQ(ScriptingAPI::parse(c.api, c.args), *c.expected);
        } else {
            try {
                ScriptingAPI::parse(c.api, c.args);
                // Reached only when parse returned normally. The failure is recorded without
                // leaving the test, so the remaining cases still run.
                ADD_FAILURE() << "not refused";
            } catch (const std::exception& error) {
                EXPECT_EQ(std::string(error.what()), c.error);
            }
        }
    }
}

}  // namespace
}  // namespace korvalin
