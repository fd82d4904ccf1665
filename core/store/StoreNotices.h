#pragma once

#include <string>

namespace korvalin {

// The words the window shows when stored data could not be read or written.
inline std::string profileStartedAfreshNotice(const std::string& profileName) {
    return "Korvalin couldn't read the History of Profile \u201C" + profileName +
           "\u201D and started it afresh. The old file was kept.";
}

// The saved Spaces and tabs could not be read (an empty or missing file); the
// files of the old Profiles, when there were any, were moved into `keptIn`.
inline std::string savedStateUnreadableNotice(const std::string& keptIn) {
    std::string notice = "Korvalin couldn't read its saved Spaces and tabs and started afresh.";
    if (!keptIn.empty()) notice += " The files of the old Profiles were kept in \u201C" + keptIn + "\u201D.";
    return notice;
}

// Files of the Profiles folder that belong to no Profile that could be read.
inline std::string unclaimedFilesNotice(const std::string& keptIn) {
    return "Korvalin couldn't tell which Profile some of its files belong to. They were kept in \u201C" + keptIn +
           "\u201D.";
}

inline std::string saveFailureBanner(const std::string& reason) {
    return "Korvalin can't save your changes: " + reason;
}

}  // namespace korvalin
