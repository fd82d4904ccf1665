#pragma once

#include <string>
#include <string_view>

namespace korvalin {

// User text as a menu label: GTK menus read "_" as a mnemonic mark, so each
// is doubled to show as written.
inline std::string menuLabel(std::string_view text) {
    std::string label;
    label.reserve(text.size());
    for (char c : text) {
        label += c;
        if (c == '_') label += '_';
    }
    return label;
}

}  // namespace korvalin
