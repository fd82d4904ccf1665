#pragma once

#include <functional>
#include <memory>
#include <vector>

#include <nlohmann/json.hpp>

#include "extensions/ExtensionManifest.h"
#include "extensions/RegisteredContentScripts.h"
#include "extensions/engine/Bridge.h"
#include "extensions/engine/Engine.h"
#include "extensions/engine/HostAccessGate.h"
#include "extensions/engine/PermissionsAPI.h"
#include "extensions/engine/ScriptingAPI.h"

namespace korvalin {

class WebKitContext;
struct ProfileServices;

// What one extension may reach and ask for: the pages it may reach,
// `permissions.*`, script in tabs, the content scripts it registers while
// running, and what follows a grant.
class AccessAPIs {
public:
    // `grantsChanged` runs first after every grant, for the context's own views.
    AccessAPIs(WebKitContext& context, ProfileServices& services, std::function<void()> grantsChanged);
    AccessAPIs(const AccessAPIs&) = delete;
    AccessAPIs& operator=(const AccessAPIs&) = delete;

    // Whether the call is one of these; then it is answered.
    bool handle(const Bridge::Call& call, Bridge::Reply& reply);
    HostAccessGate& gate() { return *gate_; }
    // The manifest's content scripts, then those the extension registered while running.
    std::vector<ExtensionManifest::ContentScript> contentScripts() const;
    // activeTab: a click on the action or a command lets the extension reach the tab's page.
    void grantActiveTab(const std::shared_ptr<engine::Tab>& tab);

private:
    // `scripting.registerContentScripts` and its kin.
    void registeredScriptsCall(const Bridge::Call& call, Bridge::Reply& reply);
    void didGrant(const nlohmann::json& added);
    void makeGate(const ExtensionManifest& manifest);
    void makeRegisteredScripts();

    WebKitContext& context_;
    ProfileServices& services_;
    std::function<void()> grantsChanged_;
    std::unique_ptr<HostAccessGate> gate_;
    std::unique_ptr<PermissionsAPI> permissions_;
    std::unique_ptr<ScriptingAPI> scripting_;
    std::unique_ptr<RegisteredContentScripts> registeredScripts_;
};

}  // namespace korvalin
