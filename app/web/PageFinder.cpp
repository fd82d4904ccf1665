/*
 * Runs find-in-page as a chain of asynchronous answers: a new query or a newly shown bar first
 * asks the engine for a count, and the answer to that selects a match. Each of these callbacks
 * carries the search number it was sent under and drops its answer once a newer search has begun
 * or the finder is gone.
 */
#include "web/PageFinder.h"

namespace korvalin {

PageFinder::PageFinder(std::unique_ptr<FindEngine> engine)
    : engine_(std::move(engine)) {}

template <class T>
void PageFinder::assign(T& field, T value) {
    if (field == value) return;
    field = std::move(value);
    changed.emit();
}

void PageFinder::setQuery(const std::string& query) {
    if (query == query_) return;
    // Listeners hear of the new query while the old count still stands; findFromTop then resets
    // count and position.
    assign(query_, query);
    findFromTop();
}

void PageFinder::show() {
    if (!isShown_) {
        assign(isShown_, true);
        findFromTop();
    }
    // Raised even when the bar is already shown, so asking again brings the focus back to its
    // field.
    assign(focusRequests_, focusRequests_ + 1);
}

void PageFinder::hide() {
    assign(isShown_, false);
    // With the bar hidden this only resets the count, clears the engine's find and outdates any
    // answer under way.
    findFromTop();
    if (engine_->hasPage()) engine_->focusPage();
}

void PageFinder::find(bool backwards) {
    if (!matchCount_ || *matchCount_ == 0) return;
    // Not a new generation: a step the engine has already taken must still
    // move the position when the user presses again before it answers.
    selectMatch(backwards, search_);
}

void PageFinder::useSelection() {
    if (!engine_->hasPage()) return;
    engine_->selectedText([alive = lifetime_.observer(), this](std::optional<std::string> text) {
        if (!alive.isAlive() || !text || text->empty()) return;
        show();
        setQuery(*text);
    });
}

void PageFinder::findFromTop() {
    // Taken before the early returns, so older answers are dropped even when no new count is asked
    // for.
    unsigned search = newSearch();
    assign(matchCount_, std::optional<long>());
    assign(currentMatch_, 0L);
    if (!engine_->hasPage()) return;
    if (!isShown_ || query_.empty()) {
        engine_->clear();
        return;
    }
    engine_->countMatches(query_, [alive = lifetime_.observer(), this, search](std::optional<long> count) {
        if (!alive.isAlive() || search_ != search) return;
        // An engine answer without a count is stored as 0, which ends the "under way" state.
        assign(matchCount_, std::optional<long>(count.value_or(0)));
        if (*matchCount_ != 0) selectMatch(false, search);
    });
}

void PageFinder::selectMatch(bool backwards, unsigned search) {
    if (!engine_->hasPage() || !matchCount_ || *matchCount_ <= 0) return;
    long count = *matchCount_;
    engine_->find(query_, backwards, [alive = lifetime_.observer(), this, search, count, backwards](bool found) {
        if (!alive.isAlive() || search_ != search || !found) return;
        assign(currentMatch_, nextMatch(currentMatch_, count, backwards));
    });
}

long PageFinder::nextMatch(long current, long count, bool backwards) {
    if (count <= 0) return 0;
    // With 5 matches, stepping back from 1, or from 0 when none is selected, gives 5.
    if (backwards) return current >= 2 ? current - 1 : count;
    // Of 5 matches, 5 wraps to 5 % 5 + 1 = 1, and 0 gives 1.
    return current % count + 1;
}

std::string PageFinder::matchText(std::optional<long> matchCount, long currentMatch) {
    if (!matchCount) return "";
    if (*matchCount == 0) return "No matches";
    return std::to_string(currentMatch) + " of " + std::to_string(*matchCount);
}

}  // namespace korvalin
