/*
 * Checks how a content script's declared sites are cut down to the granted ones and turned into an
 * allow list, a block list and, where lists are too coarse, a guard around the script's source. It
 * also checks how a nonce is added to a content security policy. The helpers convert between text
 * and MatchPattern so that results compare as plain strings. ListsAndGuard changes one script
 * object step by step, so the order of its blocks matters.
 */
#include "extensions/ContentScriptRules.h"

#include <gtest/gtest.h>

#include "extensions/ContentSecurityPolicy.h"

namespace korvalin {
namespace {

// Dereferences the parse result unchecked, so pass valid patterns here. Invalid texts such as
// "bad" belong in Case::matches, which stays plain text.
std::vector<MatchPattern> patterns(std::initializer_list<const char*> texts) {
    std::vector<MatchPattern> result;
    for (auto text : texts) result.push_back(*MatchPattern::parse(text));
    return result;
}

std::vector<std::string> strings(const std::vector<MatchPattern>& list) {
    std::vector<std::string> result;
    for (const auto& pattern : list) result.push_back(pattern.string());
    return result;
}

using Strings = std::vector<std::string>;

TEST(ContentScriptRulesTest, NarrowsMatchesToGrants) {
    struct Case {
        Strings matches;
        std::vector<MatchPattern> granted;
        Strings narrowed;
    };
    const Case cases[] = {
        {{"http://127.0.0.1/*"}, patterns({"http://127.0.0.1/*"}), {"http://127.0.0.1/*"}},
        {{"<all_urls>"}, patterns({"https://a.com/*", "http://b.com/x/*"}), {"https://a.com/*", "http://b.com/x/*"}},
        {{"https://a.com/*"}, patterns({"<all_urls>"}), {"https://a.com/*"}},
        {{"https://a.com/*"}, patterns({"https://b.com/*"}), {}},
        {{"https://a.com/*", "bad"}, {}, {}},
        {{"*://*.a.com/*"}, patterns({"https://x.a.com/*"}), {"https://x.a.com/*"}},
    };
    for (const auto& c : cases) EXPECT_EQ(strings(ContentScriptRules::narrow(c.matches, c.granted)), c.narrowed);
}

TEST(ContentScriptRulesTest, ListsAndGuard) {
    ExtensionManifest::ContentScript script;
    script.matches = {"<all_urls>"};
    script.excludeMatches = {"https://private.com/*"};
    // The second argument holds the granted sites, the third the denied ones. Denied sites and the
    // script's own exclusions end up together in the block list.
    auto plain = ContentScriptRules::make(script, patterns({"<all_urls>"}), patterns({"https://denied.com/*"}));
    EXPECT_EQ(plain.allowList, (Strings{"*://*/*", "file:///*"}));
    EXPECT_EQ(plain.blockList, (Strings{"https://denied.com/*", "https://private.com/*"}));
    EXPECT_FALSE(plain.guard);
    EXPECT_EQ(plain.guarded("x();"), "x();");

    // Ports and globs need the guard; the list drops the port.
    script.matches = {"http://127.0.0.1:8123/*"};
    script.excludeMatches = {};
    auto ported = ContentScriptRules::make(script, patterns({"http://127.0.0.1/*"}), {});
    // The granted pattern names no port and so covers 8123. The list entry alone would let in
    // other ports of the host too, hence the guard.
    EXPECT_EQ(ported.allowList, Strings{"http://127.0.0.1/*"});
    ASSERT_TRUE(ported.guard);
    // Looks just for the start of a condition, so the guard's wording can change without breaking
    // the test.
    EXPECT_NE(ported.guarded("x();").find("if ("), std::string::npos);

    script.matches = {"https://a.com/*"};
    // The pattern has no port now, so the glob alone must bring about the guard.
    script.includeGlobs = {"*x*"};
    EXPECT_TRUE(ContentScriptRules::make(script, patterns({"https://a.com/*"}), {}).guard);

    // Nothing granted: the script runs nowhere.
    EXPECT_TRUE(ContentScriptRules::make(script, {}, {}).runsNowhere());
}

TEST(ContentSecurityPolicyTest, AddsTheNonceToScriptSources) {
    struct Case {
        const char* policy;
        // The output is normalized: trimmed directives joined by "; ", names in lower case. A
        // source holding a control character is dropped whole, so "1\x01" vanishes together with
        // its 1, while line breaks merely separate sources.
        const char* expected;
    };
    const Case cases[] = {
        {"script-src 'self'; object-src 'self'", "script-src 'self' 'nonce-N'; object-src 'self'"},
        {"object-src 'self';", "script-src 'self' 'nonce-N'; object-src 'self'"},
        {"", "script-src 'self' 'nonce-N'"},
        {"  default-src 'none' ;script-src 'self' 'wasm-unsafe-eval'",
         "default-src 'none'; script-src 'self' 'wasm-unsafe-eval' 'nonce-N'"},
        // Names in any case, sources split at any ASCII white space: the strict directive gains only the nonce.
        {"SCRIPT-SRC 'none'", "script-src 'none' 'nonce-N'"},
        {"script-src\t'none'\fobject-src", "script-src 'none' object-src 'nonce-N'"},
        {"Script-Src\n'none';object-src 'none'", "script-src 'none' 'nonce-N'; object-src 'none'"},
        // Without script-src, scripts keep what default-src allowed them.
        {"default-src 'none'", "script-src 'none' 'nonce-N'; default-src 'none'"},
        {"script-src 'self'; script-src-elem 'self'", "script-src 'self' 'nonce-N'; script-src-elem 'self' 'nonce-N'"},
        // Only the first of two directives of one name counts.
        {"script-src 'none'; script-src 'self'", "script-src 'none' 'nonce-N'; script-src 'self'"},
        // Each of several policies must allow it.
        {"script-src 'none', object-src 'none'", "script-src 'none' 'nonce-N', script-src 'self' 'nonce-N'; object-src 'none'"},
        // Nothing of the policy leaves its one header line.
        {"script-src 'self'\r\nX-Other: 1\x01", "script-src 'self' X-Other: 'nonce-N'"},
    };
    for (const auto& c : cases) EXPECT_EQ(contentSecurityPolicyWithNonce(c.policy, "N"), c.expected) << c.policy;
}

}  // namespace
}  // namespace korvalin
