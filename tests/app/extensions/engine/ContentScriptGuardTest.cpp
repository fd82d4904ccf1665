// The page guard of content scripts, run by the engine's script interpreter
// as pages run it.

#include <gtest/gtest.h>
#include <jsc/jsc.h>

#include "extensions/ContentScriptRules.h"

namespace korvalin {
namespace {

using Strings = std::vector<std::string>;

std::vector<MatchPattern> patterns(const Strings& texts) {
    std::vector<MatchPattern> result;
    for (const auto& text : texts) result.push_back(*MatchPattern::parse(text));
    return result;
}

// Whether the guard lets the script run on a page at `href`.
bool guardAllows(const ContentScriptRules& rules, const std::string& href) {
    JSCContext* context = jsc_context_new();
    auto script = "var location = {href: " + nlohmann::json(href).dump() + "};\n" + *rules.guard;
    JSCValue* value = jsc_context_evaluate(context, script.c_str(), -1);
    if (auto exception = jsc_context_get_exception(context)) ADD_FAILURE() << jsc_exception_report(exception);
    bool allowed = value && jsc_value_is_boolean(value) && jsc_value_to_boolean(value);
    if (value) g_object_unref(value);
    g_object_unref(context);
    return allowed;
}

TEST(ContentScriptGuardTest, DecidesAsThePatternsAndGlobsSay) {
    struct Case {
        Strings matches, excludeMatches, includeGlobs, excludeGlobs;
        const char* href;
        bool runs;
    };
    const Case cases[] = {
        {{"http://127.0.0.1:8123/*"}, {}, {}, {}, "http://127.0.0.1:8123/page", true},
        {{"http://127.0.0.1:8123/*"}, {}, {}, {}, "http://127.0.0.1:8124/page", false},
        {{"http://127.0.0.1:8123/a/*"}, {}, {}, {}, "http://127.0.0.1:8123/b/a/x", false},
        // The path glob stops at the fragment.
        {{"http://a.com:81/*x"}, {}, {}, {}, "http://a.com:81/y#x", false},
        {{"http://a.com:81/*?q=1"}, {}, {}, {}, "http://a.com:81/p?q=1#f", true},
        {{"https://*.a.com/*"}, {"https://b.a.com:443/*"}, {}, {}, "https://b.a.com/x", false},
        {{"https://*.a.com/*"}, {"https://b.a.com:443/*"}, {}, {}, "https://c.b2.a.com/x", true},
        {{"<all_urls>"}, {}, {"*://*/a?c*"}, {}, "http://x.com/abc", true},
        {{"<all_urls>"}, {}, {"*://*/a?c*"}, {}, "http://x.com/ac", false},
        {{"<all_urls>"}, {}, {}, {"*secret*"}, "http://x.com/a/secret/b", false},
        {{"<all_urls>"}, {}, {}, {"*secret*"}, "file:///home/x.html", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.href);
        ExtensionManifest::ContentScript script;
        script.matches = c.matches;
        script.excludeMatches = c.excludeMatches;
        script.includeGlobs = c.includeGlobs;
        script.excludeGlobs = c.excludeGlobs;
        auto rules = ContentScriptRules::make(script, patterns({"<all_urls>"}), {});
        ASSERT_TRUE(rules.guard);
        EXPECT_EQ(guardAllows(rules, c.href), c.runs);
    }
}

TEST(ContentScriptGuardTest, LongAddressesAreDecidedQuickly) {
    // Globs like these once became runs of ".*" that backtracked for minutes on 200 characters.
    ExtensionManifest::ContentScript script;
    script.matches = {"http://127.0.0.1:8123/a*a*a*a*a*a*a*b"};
    script.includeGlobs = {"*a*a*a*a*a*a*a*a*a*b"};
    auto rules = ContentScriptRules::make(script, patterns({"http://127.0.0.1/*"}), {});
    const std::string href = "http://127.0.0.1:8123/" + std::string(20'000, 'a');
    // Linear work answers in milliseconds; backtracking would not answer before the universe ends.
    EXPECT_FALSE(guardAllows(rules, href));
    EXPECT_TRUE(guardAllows(rules, href + "b"));
}

}  // namespace
}  // namespace korvalin
