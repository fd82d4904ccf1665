#pragma once

#include <sigc++/signal.h>

#include <memory>
#include <optional>
#include <string>

#include "base/Lifetime.h"
#include "web/FindEngine.h"

namespace korvalin {

// The find-in-page state of one pane. The count comes from the page's text;
// the engine's find selects the matches, and the position among them is ours
// to track. Main thread only.
class PageFinder {
public:
    explicit PageFinder(std::unique_ptr<FindEngine> engine);
    PageFinder(const PageFinder&) = delete;
    PageFinder& operator=(const PageFinder&) = delete;

    // Emitted after any of the observed fields below changed.
    sigc::signal<void()> changed;

    bool isShown() const { return isShown_; }
    const std::string& query() const { return query_; }
    // A different query searches again from the top.
    void setQuery(const std::string& query);
    // None while no count is known (bar hidden, empty query, count under way).
    std::optional<long> matchCount() const { return matchCount_; }
    // 1-based; 0 while no match is selected.
    long currentMatch() const { return currentMatch_; }
    // Each increment asks the find bar to focus its search field.
    int focusRequests() const { return focusRequests_; }

    void show();
    void hide();
    void find(bool backwards);
    void useSelection();
    void findFromTop();

    // The match after (or before) `current` among `count`, wrapping around.
    static long nextMatch(long current, long count, bool backwards);
    // The bar's match text: empty, "No matches" or "3 of 12".
    static std::string matchText(std::optional<long> matchCount, long currentMatch);

private:
    void selectMatch(bool backwards, unsigned search);
    // Starts a new search generation (a new count): answers of older ones are
    // dropped. Steps within one generation all count, since the engine carries
    // each of them out and the position must follow its selection.
    unsigned newSearch() { return ++search_; }
    template <class T>
    void assign(T& field, T value);

    std::unique_ptr<FindEngine> engine_;
    bool isShown_ = false;
    std::string query_;
    std::optional<long> matchCount_;
    long currentMatch_ = 0;
    int focusRequests_ = 0;
    unsigned search_ = 0;
    // Answers that arrive after the finder is gone find it ended.
    Lifetime lifetime_;
};

}  // namespace korvalin
