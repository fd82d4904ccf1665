#pragma once

#include <string>

namespace korvalin {

// The words the window shows when stored data could not be read or written.
inline std::string profileStartedAfreshNotice(const std::string& profileName) {
    return "Korvalin couldn't read the History of Profile \u201C" + profileName +
           "\u201D and started it afresh. The old file was kept.";
}

inline std::string saveFailureBanner(const std::string& reason) {
    return "Korvalin can't save your changes: " + reason;
}

}  // namespace korvalin
