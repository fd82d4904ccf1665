#pragma once

#include <array>
#include <map>
#include <optional>
#include <string>

#include "extensions/ExtensionManifest.h"

namespace korvalin {

// The values of an extension's toolbar action: the manifest's defaults, the
// global values set by `action.*` calls and the values set for single tabs.
// A tab's value wins over the global one, which wins over the default.
// Plain logic: icons are named here and drawn elsewhere.
class ActionState {
public:
    // The icon sources of one icon by pixel size (0: one source for any size);
    // package paths, or names the engine gave decoded image data.
    struct Icon {
        std::map<int, std::string> sources;
        bool isImageData = false;
        friend bool operator==(const Icon&, const Icon&) = default;
    };
    using Color = std::array<int, 4>;
    // Values set at one level; absent: the level below holds.
    struct Values {
        std::optional<std::string> title, badgeText, popup;
        std::optional<bool> enabled;
        std::optional<Icon> icon;
        std::optional<Color> badgeBackgroundColor, badgeTextColor;
        friend bool operator==(const Values&, const Values&) = default;
    };
    // Everything resolved for one tab (or globally).
    struct Resolved {
        std::string title, badgeText, popup;  // popup: a package path, empty for none
        bool enabled = true;
        Icon icon;
        Color badgeBackgroundColor{128, 128, 128, 255};
        Color badgeTextColor{255, 255, 255, 255};
        friend bool operator==(const Resolved&, const Resolved&) = default;
    };

    explicit ActionState(const ExtensionManifest::Action& defaults);

    // The values for `tab` (global ones for none).
    Resolved resolved(std::optional<int> tab) const;
    // The values set at exactly one level (global for none).
    Values& values(std::optional<int> tab);
    // A closed tab's values go with it.
    void forgetTab(int tab);
    // Every icon in use at any level, for dropping decoded images no one shows.
    std::vector<Icon> iconsInUse() const;

    // The size key of `icon` whose source suits `size` pixels best: the
    // smallest at least that large, else the largest; absent without sources.
    static std::optional<int> bestSize(const Icon& icon, int size);

private:
    Values defaults_;
    Values global_;
    std::map<int, Values> tabs_;
};

}  // namespace korvalin
