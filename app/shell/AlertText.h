#pragma once

#include <string>
#include <vector>

namespace korvalin {

// The texts of a modal alert; the first button is the default one.
struct AlertText {
    std::string message;
    std::string informativeText;
    std::vector<std::string> buttons;

    friend bool operator==(const AlertText&, const AlertText&) = default;
};

}  // namespace korvalin
