#pragma once

namespace korvalin {

// The feed the updater reads, fixed when the program is built; empty when
// this build does not look for updates.
struct UpdateFeed {
    static constexpr const char* url = KORVALIN_UPDATE_FEED;
    static bool isSet() { return url[0] != '\0'; }
};

}  // namespace korvalin
