/*
 * Builds the user-agent text by cutting version tokens off the end of the engine's default and
 * appending the browser's own.
 */
#include "web/UserAgent.h"

namespace korvalin {

std::string safariVersion() {
    return "26.0";
}

std::string userAgentApplicationName(std::string_view version) {
    return "Version/" + std::string(version) + " Safari/605.1.15";
}

std::string userAgent(std::string_view engineDefault, std::string_view applicationName) {
    std::string_view kept = engineDefault;
    while (!kept.empty() && kept.back() == ' ') kept.remove_suffix(1);
    // Drop the engine's own suffix tokens, last first.
    for (;;) {
        // "A Version/1 Safari/2" loses "Safari/2", then "Version/1", and stops at "A". If nothing
        // but such tokens was there, `kept` ends up empty, which also stops the loop.
        std::size_t space = kept.rfind(' ');
        std::string_view last = space == std::string_view::npos ? kept : kept.substr(space + 1);
        if (!last.starts_with("Version/") && !last.starts_with("Safari/")) break;
        kept = space == std::string_view::npos ? std::string_view() : kept.substr(0, space);
    }
    std::string result(kept);
    if (!result.empty() && !applicationName.empty()) result += ' ';
    result += applicationName;
    return result;
}

}  // namespace korvalin
