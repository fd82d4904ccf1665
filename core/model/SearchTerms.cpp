/*
 * Matches tabs against a typed query by folding both sides alike and cutting them into words of
 * grapheme clusters. The constructor folds and cuts the query once and keeps each word as a plain
 * string. match folds the tab's title and address on each call, cuts the stored terms into
 * clusters again and compares cluster by cluster. Both sides share the same helpers, so a change
 * to folding or cutting affects query and tab together.
 */
#include "model/SearchTerms.h"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/stringpiece.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <memory>

#include "base/Graphemes.h"

namespace korvalin {

namespace {

icu::UnicodeString unicode(std::string_view text) {
    return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

std::string utf8(const icu::UnicodeString& text) {
    std::string result;
    text.toUTF8String(result);
    return result;
}

// Case folding without a locale, then the combining marks left by canonical
// decomposition dropped, so "Café" and "cafe" read alike.
icu::UnicodeString folded(std::string_view text) {
    icu::UnicodeString source = unicode(text);
    source.foldCase(U_FOLD_CASE_DEFAULT);
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    // Without the normalizers the case-folded text is still usable, only with its accents kept.
    if (U_FAILURE(status)) return source;
    icu::UnicodeString decomposed = nfd->normalize(source, status);
    if (U_FAILURE(status)) return source;
    icu::UnicodeString bare;
    for (int32_t i = 0; i < decomposed.length();) {
        UChar32 c = decomposed.char32At(i);
        // A code point may take two UTF-16 units, so the index moves by its own length.
        i += U16_LENGTH(c);
        // Only nonspacing marks are dropped; spacing and enclosing marks stay in the text.
        if (u_charType(c) != U_NON_SPACING_MARK) bare.append(c);
    }
    // Puts back together what the decomposition split without a mark being dropped, such as Hangul
    // syllables.
    icu::UnicodeString composed = nfc->normalize(bare, status);
    return U_FAILURE(status) ? bare : composed;
}

bool isLetterOrNumber(UChar32 c) {
    // The numeric type covers more than decimal digits, so characters such as ½ and ² belong to
    // words too.
    return u_hasBinaryProperty(c, UCHAR_ALPHABETIC) || u_getIntPropertyValue(c, UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

}  // namespace

std::vector<SearchTerms::Word> SearchTerms::words(std::string_view in) {
    icu::UnicodeString text = unicode(in);
    std::vector<Word> result;
    std::unique_ptr<icu::BreakIterator> clusters = graphemeClusters();
    // No break iterator means no words, so a query cut at that moment has no terms and matches
    // every tab.
    if (!clusters) return result;
    clusters->setText(text);
    Word current;
    for (int32_t start = clusters->first(), end = clusters->next(); end != icu::BreakIterator::DONE;
         start = end, end = clusters->next()) {
        if (isLetterOrNumber(text.char32At(start))) {
            current.push_back(utf8(text.tempSubStringBetween(start, end)));
        } else if (!current.empty()) {
            // Any other cluster ends the run: "foo-bar" gives the words "foo" and "bar".
            result.push_back(std::move(current));
            // A moved-from vector has no promised content, so it is cleared before it is filled
            // again.
            current.clear();
        }
    }
    if (!current.empty()) result.push_back(std::move(current));
    return result;
}

SearchTerms::SearchTerms(std::string_view query) {
    for (const Word& word : words(utf8(folded(query)))) {
        std::string joined;
        for (const std::string& cluster : word) joined += cluster;
        terms.push_back(std::move(joined));
    }
}

bool SearchTerms::match(const Tab& tab) const {
    if (terms.empty()) return true;
    // The space keeps the title's last word from running into the address.
    std::vector<Word> tabWords = words(utf8(folded(tab.pageTitle + " " + tab.url.absoluteString())));
    return std::all_of(terms.begin(), terms.end(), [&](const std::string& term) {
        // Terms are stored joined, so their cluster boundaries have to be found again.
        std::vector<Word> termClusters = words(term);
        if (termClusters.size() != 1) return false;  // a term is one word by construction
        const Word& wanted = termClusters.front();
        return std::any_of(tabWords.begin(), tabWords.end(), [&](const Word& word) {
            // The size test must come first, because std::equal would read past the end of a word
            // shorter than the term.
            return wanted.size() <= word.size() && std::equal(wanted.begin(), wanted.end(), word.begin());
        });
    });
}

}  // namespace korvalin
