#pragma once

#include <sigc++/signal.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/Lifetime.h"
#include "model/CommandBarResults.h"
#include "window/CommandBarPick.h"

namespace korvalin {

// One group of Command Bar rows. The typed text's group has no title.
struct CommandBarSection {
    std::optional<std::string> title;
    std::vector<CommandBarPick> picks;
    // The flat-list index of the first pick; also the group's identity.
    int firstIndex = 0;

    friend bool operator==(const CommandBarSection&, const CommandBarSection&) = default;
};

// What one showing of the Command Bar holds: the typed text, the suggestions
// found for it and the selected row. The view only draws it and forwards keys.
// Main thread only.
class CommandBarModel {
public:
    // Looks the text up and answers later, at most once (the store's search).
    using Search = std::function<void(const std::string& text, std::function<void(CommandBarResults)> answer)>;

    CommandBarModel(std::string initialText, Search search);
    CommandBarModel(const CommandBarModel&) = delete;
    CommandBarModel& operator=(const CommandBarModel&) = delete;

    // Emitted whenever text, results or selection changed.
    sigc::signal<void()> changed;

    const std::string& initialText() const { return initialText_; }
    const std::string& text() const { return text_; }
    const CommandBarResults& results() const { return results_; }
    int selection() const { return selection_; }

    // The bar is shown: the text becomes the initial text.
    void start() { setText(initialText_); }
    // Every change searches again; the text the bar was opened with only clears
    // the suggestions. An answer for an older text is dropped.
    void setText(std::string text);

    std::vector<CommandBarSection> sections() const;
    // The picks of all sections, in order: the rows' flat list.
    std::vector<CommandBarPick> picks() const;

    // Moves the selection by the arrow keys, without wrapping; false when there
    // are no rows, so the text field handles the key itself.
    bool moveSelection(int by);
    // The selected pick (Return), or the pick at a row's index (a click).
    std::optional<CommandBarPick> selectedPick() const { return pick(selection_); }
    std::optional<CommandBarPick> pick(int at) const;

private:
    void showResults(CommandBarResults results);

    std::string initialText_;
    Search search_;
    std::string text_;
    CommandBarResults results_;
    int selection_ = 0;
    // Counts the texts searched for: an answer carrying an older count is stale.
    unsigned generation_ = 0;
    // Watched by pending answers, which are dropped once the model is gone.
    Lifetime lifetime_;
};

}  // namespace korvalin
