/*
 * Parses the first line as a match pattern and tries it on the second line, taken first as an
 * address and then as another pattern. The pattern's own answer is compared with that of its guard
 * form, worked out here separately. Last, both lines go into a content script, whose rules must
 * leave it somewhere to run.
 */
#include <regex>

#include "base/URL.h"
#include "extensions/ContentScriptRules.h"
#include "extensions/MatchPattern.h"
#include "fuzz/FuzzTargets.h"

namespace korvalin::fuzz {

namespace {

// What a page guard decides for an address, computed as the page does.
bool guardMatches(const MatchPattern::GuardForm& form, const std::string& address) {
    std::smatch start;
    if (!std::regex_search(address, start, std::regex(form.startSource, std::regex::ECMAScript))) return false;
    if (!form.pathGlob) return true;
    auto rest = address.substr(static_cast<std::size_t>(start.length(0)));
    rest = rest.substr(0, rest.find('#'));
    if (!rest.starts_with('/')) rest = "/" + rest;
    return MatchPattern::globMatches(*form.pathGlob, rest);
}

// Addresses as a page's location gives them: valid, lower-case, short.
bool isCanonical(std::string_view address) {
    auto url = URL::parse(address);
    // An address that parsing would rewrite is left out, since the guard works on the raw text and
    // could rightly differ from matches().
    if (!url || url->absoluteString() != address || address.size() > 512) return false;
    for (char c : address)
        if ((c >= 'A' && c <= 'Z') || c == '\\' || c == '@' || c == '%') return false;
    return true;
}

}  // namespace

void matchPattern(Input input) {
    auto [patternText, address] = halves(input);
    (void)MatchPattern::wildcardMatches(patternText, address, true);
    auto pattern = MatchPattern::parse(patternText);
    if (!pattern) return;
    require(pattern->contains(*pattern), "a pattern contains itself");
    for (const auto& form : pattern->allowListForms())
        require(MatchPattern::parse(form).has_value(), "allow-list forms are patterns");
    // Called for every address, so that odd ones are tried too, though only canonical ones are
    // compared with the guard.
    bool matches = pattern->matches(address);
    if (isCanonical(address))
        require(guardMatches(pattern->guardForm(), std::string(address)) == matches, "the guard agrees");
    if (auto other = MatchPattern::parse(address)) {
        if (pattern->contains(*other) && other->contains(*pattern)) (void)pattern->allowListForms();
    }
    // The script's fields stand for manifest strings, so other bytes stop here.
    if (!isUTF8(patternText) || !isUTF8(address)) return;
    ExtensionManifest::ContentScript script;
    script.matches = {std::string(patternText)};
    script.includeGlobs = {std::string(address)};
    auto rules = ContentScriptRules::make(script, {*pattern}, {});
    // The script matches just the pattern that is granted, so the overlap cannot be empty,
    // whatever the include glob says.
    require(!rules.runsNowhere(), "a granted pattern runs");
}

}  // namespace korvalin::fuzz
