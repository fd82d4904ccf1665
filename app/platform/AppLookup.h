#pragma once

#include <optional>
#include <string>

#include "platform/HandlerApp.h"

namespace korvalin {

// The desktop's choice of applications for addresses: which one opens a URL
// scheme, and making one the default for a content type.
class AppLookup {
public:
    virtual ~AppLookup() = default;
    // The application that opens addresses with `scheme` ("https"); none when no application does.
    virtual std::optional<HandlerApp> defaultFor(const std::string& scheme) = 0;
    // Makes the application with desktop id `appID` the default for
    // `contentType` ("x-scheme-handler/http"); the reason when that fails.
    virtual std::optional<std::string> makeDefault(const std::string& appID, const std::string& contentType) = 0;
};

}  // namespace korvalin
