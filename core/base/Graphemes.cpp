/*
 * Finds user-perceived characters at either end of a text and upper-cases it, converting UTF-8 to
 * ICU's UTF-16 and back. One break iterator is kept as a prototype and cloned for each use, since
 * an iterator carries the text and position it works on. Without an iterator, the first and last
 * character fall back to a single code point.
 */
#include "base/Graphemes.h"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/stringpiece.h>
#include <unicode/unistr.h>

#include <memory>

namespace korvalin {

namespace {

icu::UnicodeString unicode(std::string_view text) {
    return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

}  // namespace

std::unique_ptr<icu::BreakIterator> graphemeClusters() {
    // Static initialisation runs once even when threads arrive together. A failure is kept as
    // well: every later call then answers null.
    static const std::unique_ptr<const icu::BreakIterator> prototype = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> made(
            icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        if (U_FAILURE(status)) made.reset();
        return std::unique_ptr<const icu::BreakIterator>(std::move(made));
    }();
    return prototype ? std::unique_ptr<icu::BreakIterator>(prototype->clone()) : nullptr;
}

std::string firstGrapheme(std::string_view text) {
    icu::UnicodeString source = unicode(text);
    if (source.isEmpty()) return {};
    std::unique_ptr<icu::BreakIterator> clusters = graphemeClusters();
    // moveIndex32 steps over a surrogate pair as one, so even the fallback does not cut a code
    // point in half.
    int32_t end = source.moveIndex32(0, 1);
    if (clusters) {
        // The iterator refers to `source` rather than copying it, so `source` must stay alive and
        // unchanged while it is in use.
        clusters->setText(source);
        clusters->first();
        if (int32_t next = clusters->next(); next != icu::BreakIterator::DONE) end = next;
    }
    std::string result;
    source.tempSubStringBetween(0, end).toUTF8String(result);
    return result;
}

std::string lastGrapheme(std::string_view text) {
    icu::UnicodeString source = unicode(text);
    if (source.isEmpty()) return {};
    std::unique_ptr<icu::BreakIterator> clusters = graphemeClusters();
    int32_t start = source.moveIndex32(source.length(), -1);
    if (clusters) {
        clusters->setText(source);
        // last() moves to the end of the text, so previous() lands on the start of the final
        // cluster.
        clusters->last();
        if (int32_t previous = clusters->previous(); previous != icu::BreakIterator::DONE) start = previous;
    }
    std::string result;
    source.tempSubStringBetween(start).toUTF8String(result);
    return result;
}

std::string upperCased(std::string_view text) {
    icu::UnicodeString source = unicode(text);
    // The root locale gives the same result on every system: "i" becomes "I" even under a Turkish
    // locale.
    source.toUpper(icu::Locale::getRoot());
    std::string result;
    source.toUTF8String(result);
    return result;
}

}  // namespace korvalin
