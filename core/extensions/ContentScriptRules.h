#pragma once

#include <optional>
#include <string>
#include <vector>

#include "extensions/ExtensionManifest.h"
#include "extensions/MatchPattern.h"

namespace korvalin {

// Where one content-script entry may run, in the terms the engine takes: an
// allow-list and a block-list of its own pattern form, and, where those
// cannot say it (ports, globs), a script guard checked inside the page.
struct ContentScriptRules {
    std::vector<std::string> allowList{};
    std::vector<std::string> blockList{};
    // A script expression, true when `location.href` is an address the entry
    // may run on; absent when the lists say everything.
    std::optional<std::string> guard{};

    // The entry's patterns narrowed to what is granted: a granted pattern that
    // covers a match keeps the match; a match wider than a granted pattern
    // shrinks to it. Denied patterns are blocked.
    static ContentScriptRules make(const ExtensionManifest::ContentScript& script,
                                   const std::vector<MatchPattern>& granted, const std::vector<MatchPattern>& denied);
    static std::vector<MatchPattern> narrow(const std::vector<std::string>& matches,
                                            const std::vector<MatchPattern>& granted);

    bool runsNowhere() const { return allowList.empty(); }
    // `source` run only where the guard holds (as is without one).
    std::string guarded(const std::string& source) const;

    friend bool operator==(const ContentScriptRules&, const ContentScriptRules&) = default;
};

}  // namespace korvalin
