#pragma once

#include <string>
#include <string_view>

namespace korvalin {

// The version the user-agent text claims; no such application is installed
// on this platform, so it is always the fallback.
std::string safariVersion();

// "Version/<version> Safari/605.1.15": what the browser adds to the engine's
// user-agent text.
std::string userAgentApplicationName(std::string_view version = safariVersion());

// The engine's own text with its trailing "Version/..." and "Safari/..."
// tokens replaced by the application name, so neither appears twice.
std::string userAgent(std::string_view engineDefault, std::string_view applicationName);

}  // namespace korvalin
