/*
 * Parses a manifest, with a message table in front of it if the input has one, and checks what the
 * rest of the program relies on in the result. A manifest refused with Error ends the run. One
 * that is read has its texts, icon sizes and page policy checked, and then its patterns and
 * content scripts are turned into rules.
 */
#include "base/Error.h"
#include "extensions/ContentScriptRules.h"
#include "extensions/ContentSecurityPolicy.h"
#include "extensions/ExtensionManifest.h"
#include "extensions/MatchPattern.h"
#include "fuzz/FuzzTargets.h"

namespace korvalin::fuzz {

namespace {

bool hasControlCharacter(std::string_view text) {
    // Without the cast, bytes from 0x80 up would be negative where char is signed, and all
    // non-ASCII text would count as control characters.
    for (char c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return true;
    return false;
}

}  // namespace

void manifest(Input input) {
    // The first line, when it is JSON, is the message table the manifest's "__MSG_…__" texts come from.
    auto [first, rest] = halves(input);
    // With exceptions off, bad JSON gives a discarded value that is not an object. A manifest
    // whose first line is just "{" is thus read whole, with no messages.
    auto table = nlohmann::json::parse(first, nullptr, false);
    auto messages = table.is_object() ? ExtensionMessages::fromTables({table}, "en") : ExtensionMessages();
    auto manifestText = table.is_object() ? rest : text(input);
    std::optional<ExtensionManifest> read;
    try {
        read = ExtensionManifest::parse(manifestText, messages);
    } catch (const Error&) {
        return;
    }
    require(!read->name || (!read->name->empty() && !hasControlCharacter(*read->name)), "names are displayable");
    require(!hasControlCharacter(read->description), "descriptions are displayable");
    for (const auto& [size, path] : read->action ? read->action->icons : std::map<int, std::string>{})
        require(size >= 0, "icon sizes are sizes");
    if (read->manifestVersion == 3) require(isLocalScriptPolicy(read->contentSecurityPolicy), "page policies are local");
    auto policy = contentSecurityPolicyWithNonce(read->contentSecurityPolicy, "N");
    require(policy.find("'nonce-N'") != std::string::npos, "the nonce is in the policy");
    // A line break within the policy would end the header early; this check covers line breaks
    // too.
    require(!hasControlCharacter(policy), "the policy is one header line");

    std::vector<MatchPattern> granted;
    for (const auto& text : read->requestedPatterns()) {
        auto pattern = MatchPattern::parse(text);
        require(pattern.has_value(), "requested patterns are patterns");
        granted.push_back(*pattern);
    }
    // The scripts are matched against the patterns this same manifest asks for, as if all had been
    // granted.
    for (const auto& script : read->contentScripts) {
        auto rules = ContentScriptRules::make(script, granted, {});
        (void)rules.guarded("x();");
    }
    (void)read->isWebAccessible("a/b.js", std::string("https://example.com"));
    (void)read->isWebAccessible("/x", std::nullopt);
}

}  // namespace korvalin::fuzz
