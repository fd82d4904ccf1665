/*
 * Loads the scripts that go into pages from the app's resources; the shared ones are read once and
 * kept, while a bridge's own file is read on each call.
 */
#include "web/InjectedScripts.h"

#include "common/AppResources.h"

namespace korvalin {

const std::string& mediaEventsSource() {
    static const std::string source = AppResources::expression(std::string(AppResources::pages) + "media-events.js");
    return source;
}

const std::string& bridgeRelaySource() {
    static const std::string source = AppResources::text(std::string(AppResources::pages) + "bridge-relay.js");
    return source;
}

std::string pageBridgeSource(const std::string& name) {
    static const std::string client = AppResources::expression(std::string(AppResources::pages) + "bridge-client.js");
    constexpr std::string_view placeholder = "BRIDGE_CLIENT";
    std::string source = AppResources::text(std::string(AppResources::pages) + name + ".js");
    // Only the first placeholder is replaced, and a script without one is returned as it is.
    if (auto at = source.find(placeholder); at != std::string::npos) source.replace(at, placeholder.size(), client);
    return source;
}

}  // namespace korvalin
