/*
 * Checks the text that sums up refused rules: one line per reason with its count and first rule,
 * the largest count first, and the same text for any order of input.
 */
#include "extensions/RuleRefusals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace korvalin {
namespace {

TEST(RuleRefusalsTest, CountsEachReasonOnceWhateverTheOrder) {
    RuleRefusals::Refused refused;
    for (std::int64_t id = 1; id <= 1900; ++id) refused.push_back({"main", {id, "the engine does not redirect requests", 0}});
    for (std::int64_t id = 2000; id < 2060; ++id)
        refused.push_back({"dynamic", {id, "regexFilter: alternatives are not supported", 0}});
    // This session rule comes before main rule 9 in the list and has the lower ID, yet the summary
    // names main rule 9 as first, so the ruleset ranks ahead of the ID. Both messages fall under
    // one reason once their own IDs are left out.
    refused.push_back({"session", {7, "Rule with id 7 repeats an id.", 0}});
    refused.push_back({"main", {9, "Rule with id 9 repeats an id.", 0}});
    const std::string expected = "  1900 rules: the engine does not redirect requests (first main rule 1)\n"
                                 "  60 rules: regexFilter: alternatives are not supported (first dynamic rule 2000)\n"
                                 "  2 rules: repeats an id (first main rule 9)\n";
    EXPECT_EQ(RuleRefusals::summary(refused), expected);
    std::shuffle(refused.begin(), refused.end(), std::mt19937(5));
    EXPECT_EQ(RuleRefusals::summary(refused), expected);

    EXPECT_EQ(RuleRefusals::summary({{"main", {3, "over the limit of regular-expression rules", 0}}}),
              "  1 rule: over the limit of regular-expression rules (main rule 3)\n");
    EXPECT_EQ(RuleRefusals::summary({}), "");
}

}  // namespace
}  // namespace korvalin
