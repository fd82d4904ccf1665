#pragma once

#include <string>
#include <string_view>

namespace korvalin {

// Schemes, hosts, file extensions, digests and key names compare without
// regard to case in ASCII only, whatever the process's locale.
constexpr char asciiLowercase(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

inline std::string asciiLowercase(std::string_view text) {
    std::string result(text);
    for (char& c : result) c = asciiLowercase(c);
    return result;
}

constexpr bool equalsIgnoringASCIICase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (asciiLowercase(a[i]) != asciiLowercase(b[i])) return false;
    return true;
}

}  // namespace korvalin
