#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace korvalin {

// The texts of a modal alert; the first button is the default one.
struct AlertText {
    std::string message;
    std::string informativeText;
    std::vector<std::string> buttons;
    // A button that destroys something is drawn as such (and the default is then not highlighted).
    std::optional<std::size_t> destructiveButton = std::nullopt;

    friend bool operator==(const AlertText&, const AlertText&) = default;
};

}  // namespace korvalin
