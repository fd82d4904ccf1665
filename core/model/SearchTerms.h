#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "model/Tab.h"

namespace korvalin {

// The words of one Command Bar query, folded, in the order they were typed.
// A tab matches when each of them begins some word of its title or address.
struct SearchTerms {
    std::vector<std::string> terms{};

    SearchTerms() = default;
    // The query folded (case and diacritics ignored), then cut into words. A
    // query with no letter or number has no terms.
    explicit SearchTerms(std::string_view query);

    bool empty() const { return terms.empty(); }
    // Every term is a prefix, grapheme cluster by grapheme cluster, of some word
    // of the tab's title and address. Without terms every tab matches.
    bool match(const Tab& tab) const;

    friend bool operator==(const SearchTerms&, const SearchTerms&) = default;

private:
    // One word as its grapheme clusters, so a prefix never ends inside a cluster.
    using Word = std::vector<std::string>;
    // The runs of clusters whose first scalar is a letter or a number.
    static std::vector<Word> words(std::string_view in);
};

}  // namespace korvalin
