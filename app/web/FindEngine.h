#pragma once

#include <functional>
#include <optional>
#include <string>

namespace korvalin {

// What find in page needs of one page. Every answer arrives later on the main
// loop; an engine may drop answers once it is gone.
class FindEngine {
public:
    virtual ~FindEngine() = default;

    // Whether the page (its web view) still exists.
    virtual bool hasPage() const = 0;
    // Counts the occurrences of `query` in the page's visible text, ignoring
    // case, clears the page's selection and starts the next find at the top.
    // Absent when the count could not be taken.
    virtual void countMatches(const std::string& query, std::function<void(std::optional<long>)> done) = 0;
    // Selects the next (or previous) match, wrapping around the page; answers
    // whether one was found.
    virtual void find(const std::string& query, bool backwards, std::function<void(bool)> done) = 0;
    // Removes the find highlight and the page's selection.
    virtual void clear() = 0;
    // The page's selected text; absent when it could not be read.
    virtual void selectedText(std::function<void(std::optional<std::string>)> done) = 0;
    // Gives the keyboard focus back to the page.
    virtual void focusPage() = 0;
};

}  // namespace korvalin
