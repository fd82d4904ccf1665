/*
 * Turns typed text into one flat, selectable list of rows. setText() stores the text and starts a
 * search, whose answer comes back through showResults(). sections() and picks() are rebuilt from
 * the text and the results on each call, so no cached rows can fall out of step. The selection is
 * a plain index into the flat list, so the section order and firstIndex have to agree with
 * picks().
 */
#include "window/CommandBarModel.h"

#include <algorithm>
#include <utility>

namespace korvalin {

namespace {

template <class T>
void addSection(std::vector<CommandBarSection>& sections, std::optional<std::string> title,
                const std::vector<T>& values) {
    if (values.empty()) return;
    // Indices run on across groups: with the target row at 0 and three tabs starting at 1, History
    // starts at 1 + 3 = 4.
    int firstIndex = sections.empty() ? 0 : sections.back().firstIndex + static_cast<int>(sections.back().picks.size());
    CommandBarSection section{std::move(title), {}, firstIndex};
    for (const T& value : values) section.picks.push_back(CommandBarPick{value});
    sections.push_back(std::move(section));
}

}  // namespace

CommandBarModel::CommandBarModel(std::string initialText, Search search)
    : initialText_(std::move(initialText)), search_(std::move(search)) {}

void CommandBarModel::setText(std::string text) {
    text_ = std::move(text);
    // Counted up even when no search follows, so an answer still pending for the previous text
    // can't refill the cleared results.
    unsigned generation = ++generation_;
    if (text_ == initialText_) {
        showResults(CommandBarResults{});
        return;
    }
    // The target row already follows the new text; the old suggestions and the
    // selection stay until the answer arrives.
    changed.emit();
    search_(text_, [alive = lifetime_.observer(), this, generation](CommandBarResults results) {
        if (!alive.isAlive() || generation_ != generation) return;
        showResults(std::move(results));
    });
}

void CommandBarModel::showResults(CommandBarResults results) {
    results_ = std::move(results);
    selection_ = 0;
    changed.emit();
}

std::vector<CommandBarSection> CommandBarModel::sections() const {
    std::vector<CommandBarSection> sections;
    std::vector<CommandBarTarget> target;
    if (auto found = CommandBarTarget::fromInput(text_)) target.push_back(*found);
    addSection(sections, std::nullopt, target);
    addSection(sections, "Open Tabs", results_.openTabs);
    addSection(sections, "History", results_.history);
    addSection(sections, "Archive", results_.archive);
    return sections;
}

std::vector<CommandBarPick> CommandBarModel::picks() const {
    std::vector<CommandBarPick> picks;
    for (CommandBarSection& section : sections())
        std::move(section.picks.begin(), section.picks.end(), std::back_inserter(picks));
    return picks;
}

bool CommandBarModel::moveSelection(int by) {
    int count = static_cast<int>(picks().size());
    if (count == 0) return false;
    // With 5 rows and row 4 selected, +1 gives min(5, 4) = 4: nothing is emitted, yet the key
    // counts as handled.
    int moved = std::min(std::max(selection_ + by, 0), count - 1);
    if (moved != selection_) {
        selection_ = moved;
        changed.emit();
    }
    return true;
}

std::optional<CommandBarPick> CommandBarModel::pick(int at) const {
    std::vector<CommandBarPick> all = picks();
    // The selection can briefly outrun the list, when new text yields no target row and the old
    // selection still stands.
    if (at < 0 || at >= static_cast<int>(all.size())) return std::nullopt;
    return all[static_cast<std::size_t>(at)];
}

}  // namespace korvalin
