#pragma once

#include <libsoup/soup.h>

#include <string>

#include <nlohmann/json.hpp>

#include "extensions/engine/Bridge.h"

namespace korvalin {

class WebKitContext;
struct ProfileServices;

// `cookies` of one extension: the Profile's cookies through the engine's
// cookie manager, only of sites the extension may reach. One store, "0".
class CookiesAPI {
public:
    CookiesAPI(WebKitContext& context, ProfileServices& services) : context_(context), services_(services) {}

    static bool handles(const std::string& api) { return api.starts_with("cookies."); }
    void handle(const Bridge::Call& call, Bridge::Reply reply);

    // A cookie as the interface describes it.
    static nlohmann::json cookieJSON(SoupCookie* cookie);
    // An address the described cookie is sent to, for the question whether an extension may reach it.
    static std::string cookieURL(const nlohmann::json& cookie);

private:
    WebKitContext& context_;
    ProfileServices& services_;
};

}  // namespace korvalin
