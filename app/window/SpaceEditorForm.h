#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/UUID.h"
#include "model/ProfileChoice.h"
#include "model/Space.h"
#include "model/SpaceColor.h"

namespace korvalin {

// What the Space editor hands over when the user confirms.
struct SpaceEditorResult {
    std::string name;
    std::optional<std::string> emoji;
    SpaceColor color = SpaceColor::blue;
    ProfileChoice profile;
    friend bool operator==(const SpaceEditorResult&, const SpaceEditorResult&) = default;
};

// The Space editor's form as the user fills it in, and its rules: which
// fields and notes show, when it can be confirmed and what it gives.
struct SpaceEditorForm {
    // The Space being edited; none for a new one.
    std::optional<Space> space;
    std::string name;
    std::string emoji;
    SpaceColor color = SpaceColor::blue;
    // None while "New Profile…" is chosen.
    std::optional<UUID> profileID;
    std::string newProfileName;

    // The form for editing `space`, or for a new Space that starts on the active Space's Profile.
    static SpaceEditorForm starting(const std::optional<Space>& space, const UUID& activeProfileID);
    // The emoji field after the user changed it to `typed`: only its last character stays.
    static std::string emojiField(std::string_view typed);

    std::string title() const { return space ? "Edit Space" : "New Space"; }
    std::string confirmTitle() const { return space ? "Save" : "Create"; }
    bool showsProfileName() const { return !profileID; }
    // Editing a Space with another Profile than its own (a new one counts as other).
    bool showsReloadNote() const { return space && profileID != space->profileID; }
    bool canConfirm() const;
    ProfileChoice profile() const;
    SpaceEditorResult result() const;

    friend bool operator==(const SpaceEditorForm&, const SpaceEditorForm&) = default;
};

}  // namespace korvalin
