#pragma once

#include "platform/AppLookup.h"

namespace korvalin {

// The desktop's application choices through GIO (mimeapps.list and desktop entries).
class GioAppLookup : public AppLookup {
public:
    std::optional<HandlerApp> defaultFor(const std::string& scheme) override;
    std::optional<std::string> makeDefault(const std::string& appID, const std::string& contentType) override;
};

}  // namespace korvalin
