#pragma once

#include <cstddef>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

namespace korvalin {

// Content-blocker entries in the order of strength (a later entry that sets
// aside drops the earlier ones it matches, within its own list), packed into
// as few engine lists as their bound allows. Entries that set aside act only
// within their list, so a list carries those that follow its own entries and
// can match what they match: every one that may match any address, and those
// on the sites of its own entries. Lists are filled site by site, so each
// carries few of them.
class ContentFilterParts {
public:
    struct Entry {
        std::string entry;     // its JSON text: far smaller than the parsed value, and a list is only ever written out
        std::string site;      // the site of every address it matches; empty when it may match any
        std::size_t rule = 0;  // the caller's index of the rule it comes from
        bool setsAside = false;
        // It sets aside only where what it set aside is decided again after it: it has
        // no place in a list of other entries.
        bool restarts = false;
    };
    // A rule with exceptions that must undo it alone: its own entries, then
    // the exceptions. It shares a list only with entries those exceptions
    // cannot match.
    struct Unit {
        std::vector<Entry> entries;
        std::size_t position = 0;  // it stands before the ordered entry of this index
    };
    struct Part {
        std::string filter;           // the JSON text of the list
        std::set<std::size_t> rules;  // the rules whose own entries it holds
    };
    struct Result {
        std::vector<Part> parts;
        std::map<std::size_t, std::string> refused;  // rule → why it is left out
    };

    // The site of a domain (a leading "*" aside): its last two labels, which every
    // host at or below it shares; empty for a shorter domain.
    static std::string siteOf(std::string domain);

    // Lists of at most `filterSize` entries, each about `partSize` of its own
    // where more are left, and at most `maxUnitParts` for the units.
    static Result pack(std::vector<Entry> ordered, std::vector<Unit> units, std::size_t filterSize,
                       std::size_t partSize, std::size_t maxUnitParts);
};

}  // namespace korvalin
