/*
 * Parses the first line as an address, checks that its text form parses back to an equal URL, and
 * resolves the second line against it.
 */
#include "base/URL.h"
#include "fuzz/FuzzTargets.h"

namespace korvalin::fuzz {

void url(Input input) {
    auto [first, second] = halves(input);
    auto parsed = URL::parse(first);
    if (!parsed) return;
    require(URL::parse(parsed->absoluteString()) == parsed, "an address reads back as itself");
    (void)parsed->scheme();
    (void)parsed->host();
    (void)parsed->port();
    (void)parsed->path();
    (void)parsed->query();
    (void)parsed->fragment();
    if (auto resolved = parsed->resolving(second)) (void)resolved->host();
}

}  // namespace korvalin::fuzz
