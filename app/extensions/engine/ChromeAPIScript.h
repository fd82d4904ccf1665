#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace korvalin {

// The source of the chrome.* shim, called with one context's configuration
// (handler name, token, nonce, kind, ID, base URL, manifest, messages).
std::string chromeAPIScript(const nlohmann::json& configuration);

// The shim's own text, as stored in the program's resources.
const std::string& chromeAPISource();
// The function that adds the service namespaces (alarms, network rules, ...) to an extension page's shim.
const std::string& chromeAPIServicesSource();

}  // namespace korvalin
