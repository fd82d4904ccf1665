#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/SearchTerms.h"
#include "support/ModelFixtures.h"

using namespace korvalin;
using namespace korvalin::fixtures;

namespace {

TEST(SearchTermsTest, FoldsAndCutsTheQueryIntoWords) {
    struct Case {
        std::string query;
        std::vector<std::string> terms;
    };
    const std::vector<Case> cases = {
        {"Müller's café-2", {"muller", "s", "cafe", "2"}},
        {"CAFÉ", {"cafe"}},
        {"  ...  ", {}},
        {"", {}},
        {"½ Ⅻ x", {"½", "ⅻ", "x"}},  // numeric characters count as numbers
        {"naïve\tRÉSUMÉ", {"naive", "resume"}},
        {"e\u0301t\u00e9", {"ete"}},  // decomposed and precomposed accents alike
        {"日本語 テスト", {"日本語", "テスト"}},
    };
    for (const Case& c : cases) EXPECT_EQ(SearchTerms(c.query).terms, c.terms) << c.query;
}

TEST(SearchTermsTest, MatchesWhenEveryTermBeginsAWordOfTitleOrAddress) {
    Tab tab = makeTab("https://www.flore.example/menu/boissons?x=1", "Café de Flore");
    struct Case {
        std::string query;
        bool matches;
    };
    const std::vector<Case> cases = {
        {"CAFE", true},      {"caf flo", true},   {"café", true}, {"afe", false},  // inside a word, not at its start
        {"cafes", false},                                                          // longer than the word it begins
        {"boiss", true},                                                           // a word of the path
        {"www flore", true},                                                       // parts of the host
        {"https", true},     {"menu zzz", false},                                  // every term must match
        {"...", true},                                                             // no terms: everything matches
        {"x 1", true},                                                             // query words of the address
    };
    for (const Case& c : cases) EXPECT_EQ(SearchTerms(c.query).match(tab), c.matches) << c.query;
}

TEST(SearchTermsTest, ComparesWholeGraphemeClusters) {
    // Marks that folding keeps stay part of their cluster: a term that ends before
    // them does not begin the word, although its bytes do.
    Tab circled = makeTab("https://abc.org/", "e\u20DDx");
    EXPECT_FALSE(SearchTerms("e").match(circled));
    EXPECT_TRUE(SearchTerms("e\u20DD").match(circled));
    Tab devanagari = makeTab("https://example.com/", "\u0915\u093E\u092E");  // "काम", a spacing vowel sign
    EXPECT_FALSE(SearchTerms("\u0915").match(devanagari));
    EXPECT_TRUE(SearchTerms("\u0915\u093E").match(devanagari));
}

}  // namespace
