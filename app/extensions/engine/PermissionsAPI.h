#pragma once

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/Lifetime.h"
#include "extensions/ExtensionManifest.h"
#include "extensions/MatchPattern.h"
#include "extensions/engine/Bridge.h"
#include "extensions/engine/Engine.h"

namespace korvalin {

// `permissions.*` of one extension. Only what the manifest declares may be
// requested; a request asks the controller's delegate about the named
// permissions, then about the site patterns, and resolves true only when it
// got all of them. Removing a permission is not offered: it resolves false.
class PermissionsAPI {
public:
    using Items = std::set<std::string>;
    // One of the delegate's questions: the items asked for, and the answer with the granted ones.
    using Prompt = std::function<void(const Items&, std::function<void(Items)>)>;
    struct Host {
        Prompt askNamed;
        Prompt askPatterns;
        // The site patterns granted now (those from address prompts included).
        std::function<std::vector<MatchPattern>()> grantedPatterns;
        // Something new was granted: {permissions, origins} of what was added.
        std::function<void(const nlohmann::json& added)> didGrant;
    };

    PermissionsAPI(engine::Context& context, const ExtensionManifest& manifest, Host host);

    static bool handles(const std::string& api) { return api.starts_with("permissions."); }
    void handle(const std::string& api, const nlohmann::json& args, Bridge::Reply reply);

    static constexpr const char* undeclared = "Only permissions specified in the manifest may be requested.";

private:
    struct Request {
        Items permissions;
        Items origins;
    };
    // Throws Error for a value that is not {permissions?: [string], origins?: [string]}.
    static Request parse(const nlohmann::json& args);
    bool isGranted(const std::string& permission) const;
    bool isGrantedOrigin(const std::string& origin) const;
    void request(const Request& request, Bridge::Reply reply);
    // Records what the delegate granted and reports what is new.
    void grant(const Items& permissions, const Items& origins);

    engine::Context& context_;
    const ExtensionManifest& manifest_;
    Host host_;
    // Answers of the delegate may come after the extension went.
    Lifetime lifetime_;
};

}  // namespace korvalin
