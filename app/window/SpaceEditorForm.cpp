/*
 * Carries the Space editor's fields from the opening values to the confirmed result. starting()
 * fills them, and canConfirm() says whether a name and a Profile are there. result() does not
 * check that again: it trims the name and takes the choice from profile().
 */
#include "window/SpaceEditorForm.h"

#include "base/CodePoints.h"
#include "base/Graphemes.h"

namespace korvalin {

SpaceEditorForm SpaceEditorForm::starting(const std::optional<Space>& space, const UUID& activeProfileID) {
    if (!space) return SpaceEditorForm{std::nullopt, {}, {}, SpaceColor::blue, activeProfileID, {}};
    return SpaceEditorForm{space, space->name, space->emoji.value_or(""), space->color, space->profileID, {}};
}

std::string SpaceEditorForm::emojiField(std::string_view typed) {
    std::string last = lastGrapheme(typed);
    // Equal sizes mean at most one grapheme was typed. Two 4-byte emoji give 8 against 4, so only
    // the second stays.
    return last.size() == typed.size() ? std::string(typed) : last;
}

bool SpaceEditorForm::canConfirm() const {
    if (trimmed(name).empty()) return false;
    return profileID || !trimmed(newProfileName).empty();
}

ProfileChoice SpaceEditorForm::profile() const {
    if (profileID) return ExistingProfile{*profileID};
    return NewProfile{std::string(trimmed(newProfileName))};
}

SpaceEditorResult SpaceEditorForm::result() const {
    // The emoji is kept as typed: white space may be part of a sequence.
    std::optional<std::string> keptEmoji = emoji.empty() ? std::nullopt : std::optional(emoji);
    return SpaceEditorResult{std::string(trimmed(name)), keptEmoji, color, profile()};
}

}  // namespace korvalin
