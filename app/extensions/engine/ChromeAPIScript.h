#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace korvalin {

// The source of the chrome.* shim, called with one context's configuration
// (handler name, token, nonce, kind, ID, base URL, manifest, messages). A
// content world's is the shared part alone (messaging, runtime, storage,
// i18n); extension pages also get the rest of the API.
std::string chromeAPIScript(const nlohmann::json& configuration);

// A content world's whole shim as two scripts run one after the other: the
// first hands the world its configuration, the second takes it and is the
// same text for every extension, so a web process compiles it once for all
// the worlds of all its frames instead of once per world.
struct ContentAPIScripts {
    std::string configuration;
    std::string api;
};
ContentAPIScripts chromeAPIContentScripts(const nlohmann::json& configuration);

// A script that hands what every view of one extension shares (manifest,
// messages, UI language) to the shim that runs right after it, which takes
// it out of the global object. Made once per extension, so views do not each
// carry a copy of the manifest in their own configuration.
std::string chromeAPISharedScript(const nlohmann::json& shared);

// A content world's bootstrap, called with its configuration (handler name,
// ID, base URL, and `api`, the address of the rest): it loads the rest on the
// first use of `chrome`.
std::string chromeAPIBootstrapScript(const nlohmann::json& configuration);
// The rest the bootstrap loads: the shim's function and what every content
// world of the extension shares (manifest, messages, UI language).
std::string chromeAPIContentRest(const nlohmann::json& shared);

// The shim's shared part, as stored in the program's resources: all a content world gets.
const std::string& chromeAPISource();
// The function that adds the service namespaces (alarms, network rules, ...) to an extension page's shim.
const std::string& chromeAPIServicesSource();

}  // namespace korvalin
