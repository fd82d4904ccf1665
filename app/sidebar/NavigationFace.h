#pragma once

#include <optional>
#include <string>

namespace korvalin {

// What an icon button of the top row shows and which window action it runs.
struct NavigationFace {
    std::string symbol;
    std::string help;
    std::string action;

    friend bool operator==(const NavigationFace&, const NavigationFace&) = default;
};

// The window actions the sidebar's controls run (the window handles them;
// while it has none of that name, nothing happens).
namespace windowActions {
inline constexpr const char* goBack = "win.go-back";
inline constexpr const char* goForward = "win.go-forward";
inline constexpr const char* reload = "win.reload";
inline constexpr const char* stopLoading = "win.stop-loading";
inline constexpr const char* newTab = "win.new-tab";
inline constexpr const char* showCommandBar = "win.show-command-bar";
}  // namespace windowActions

NavigationFace backFace();
NavigationFace forwardFace();
// Reload while the focused tab is idle (or nothing is focused), Stop while it loads.
NavigationFace reloadFace(std::optional<double> focusedTabLoadingProgress);

// How many extension icons of `slot` pixels each (with their spacing) fit in
// `room`, the width the top row's other widgets leave as laid out.
int extensionsBarCapacity(double room, double slot);

}  // namespace korvalin
