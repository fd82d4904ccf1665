#pragma once

#include <optional>
#include <string>

#include "common/AlertText.h"
#include "model/Space.h"

namespace korvalin {

// The preference that says the user once confirmed moving a tab into a Space
// of another Profile; absent means not yet.
inline constexpr const char* confirmedMoveAcrossProfilesKey = "confirmedMoveAcrossProfiles";

// The texts of the switcher's two alerts, and when a drop waits for the second.
struct SpaceAlerts {
    SpaceAlerts() = delete;

    // What deleting the Space discards (its pinned items, one line each) and archives.
    static std::string deletionMessage(const Space& space);
    // Buttons: "Delete Space" (destructive), "Cancel".
    static AlertText deleteAlert(const Space& space);
    // Buttons: "Move", "Cancel". `profileName` names the Profile of `target`.
    static AlertText moveAlert(const Space& target, const std::string& profileName);
    // A drop onto `target` asks first when it uses another Profile than the
    // active Space and the user never confirmed such a move.
    static bool moveNeedsConfirmation(const Space& target, const Space& active, std::optional<bool> confirmed);
};

}  // namespace korvalin
